import DOMPurify from "dompurify";

// A report's narrative is rich text that users type, paste from other systems
// and dictate. It is kept, shown and printed as HTML, so it is cut down to
// plain formatting each time it is loaded, saved or turned into a PDF: no
// scripts, no event handlers, no frames or embedded objects, no links that run
// code. Whatever else a paste brings in is dropped, its text kept.

const FORMATTING_TAGS = [
  "a", "b", "blockquote", "br", "div", "em", "font", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "i",
  "li", "ol", "p", "pre", "s", "span", "strike", "strong", "sub", "sup", "table", "tbody", "td",
  "tfoot", "th", "thead", "tr", "u", "ul",
];

const FORMATTING_ATTRIBUTES = ["align", "color", "colspan", "face", "href", "rowspan", "size", "style"];

// Only these style properties survive; values that could fetch or run
// anything (url(), expression(), imports) drop the whole declaration.
const STYLE_PROPERTIES = new Set([
  "background-color", "color", "font-family", "font-size", "font-style", "font-weight", "line-height",
  "margin-left", "padding-left", "text-align", "text-decoration", "text-decoration-line", "text-indent",
  "vertical-align",
]);
const UNSAFE_STYLE_VALUE = /url\s*\(|expression\s*\(|@import|javascript:|[<>\\]/i;

const SAFE_LINK = /^(?:https?:|mailto:|tel:|#)/i;

export function keptStyle(style: string): string {
  const kept: string[] = [];
  for (const declaration of style.split(";")) {
    const colon = declaration.indexOf(":");
    if (colon < 0) continue;
    const property = declaration.slice(0, colon).trim().toLowerCase();
    const value = declaration.slice(colon + 1).trim();
    if (!STYLE_PROPERTIES.has(property) || value === "" || UNSAFE_STYLE_VALUE.test(value)) continue;
    kept.push(`${property}: ${value}`);
  }
  return kept.join("; ");
}

type Purifier = ReturnType<typeof DOMPurify>;
let purifier: Purifier | null = null;

function reportPurifier(): Purifier {
  if (purifier) return purifier;
  if (typeof window === "undefined") throw new Error("Report text can only be cleaned where there is a document");
  // An instance of our own, so its hooks touch no other use of the library.
  const instance = DOMPurify(window);
  if (!instance.isSupported) throw new Error("Report text can only be cleaned where there is a document");
  instance.addHook("uponSanitizeAttribute", (_node, data) => {
    if (data.attrName === "style") {
      const style = keptStyle(data.attrValue);
      if (style === "") data.keepAttr = false;
      else data.attrValue = style;
    } else if (data.attrName === "href" && !SAFE_LINK.test(data.attrValue.trim())) {
      data.keepAttr = false;
    }
  });
  purifier = instance;
  return instance;
}

export function sanitizeReportHtml(html: string): string {
  if (html === "") return "";
  return reportPurifier().sanitize(html, {
    ALLOWED_TAGS: FORMATTING_TAGS,
    ALLOWED_ATTR: FORMATTING_ATTRIBUTES,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    KEEP_CONTENT: true,
  });
}
