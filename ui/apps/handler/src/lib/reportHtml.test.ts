// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { keptStyle, sanitizeReportHtml } from "./reportHtml";

describe("sanitizeReportHtml", () => {
  it.each([
    ["a script element and its text", '<p>Dog located</p><script>alert("x")</script>', "<p>Dog located</p>"],
    ["event handler attributes", '<p onclick="steal()">Track <b onmouseover="x()">north</b></p><img src=x onerror="x()">', "<p>Track <b>north</b></p>"],
    ["a javascript: link keeps its text", '<a href="javascript:alert(1)">click</a>', "<a>click</a>"],
    ["a javascript: link hidden by case and spaces", '<a href=" JaVaScRiPt:alert(1)">click</a>', "<a>click</a>"],
    ["frames and embedded objects", '<p>a</p><iframe src="https://example.invalid"></iframe><object data="x"></object><embed src="x">', "<p>a</p>"],
    ["a style element", "<style>body{display:none}</style><p>text</p>", "<p>text</p>"],
    ["a form and its inputs", '<form action="x"><input value="v"><button>go</button></form>', "go"],
    ["an svg with a script inside", '<svg><script>alert(1)</script><circle r="1"/></svg><p>ok</p>', "<p>ok</p>"],
  ])("removes %s", (_what, html, expected) => {
    expect(sanitizeReportHtml(html)).toBe(expected);
  });

  it.each([
    ["bold, italic and underline", "<p><b>B</b> <strong>S</strong> <i>I</i> <em>E</em> <u>U</u></p>"],
    ["paragraphs, line breaks and divs", "<div>one<br>two</div><p>three</p>"],
    ["lists", "<ul><li>a</li></ul><ol><li>b</li></ol>"],
    ["a font size set on a span", '<p><span style="font-size: 24px">Large</span></p>'],
    ["headings and a quote", "<h2>SUSPECT INFORMATION:</h2><blockquote>said</blockquote>"],
    ["a safe link", '<a href="https://example.org/case">case</a>'],
    ["non-breaking spaces", "<p>Dog&nbsp;<b>located</b></p>"],
  ])("keeps %s", (_what, html) => {
    const kept = document.createElement("div");
    kept.innerHTML = sanitizeReportHtml(html);
    const expected = document.createElement("div");
    expected.innerHTML = html;
    expect(kept.innerHTML).toBe(expected.innerHTML);
  });

  it("keeps the text of elements it drops", () => {
    expect(sanitizeReportHtml('<section><article>Body <mark>text</mark></article></section>')).toBe("Body text");
  });

  it("gives empty text for empty text", () => {
    expect(sanitizeReportHtml("")).toBe("");
  });
});

describe("keptStyle", () => {
  it.each([
    ["font-size: 24px", "font-size: 24px"],
    ["FONT-WEIGHT: bold; color: red;", "font-weight: bold; color: red"],
    ["background-image: url(https://example.invalid/x.png); font-size: 12px", "font-size: 12px"],
    ["color: expression(alert(1))", ""],
    ["background-color: url(x)", ""],
    ["position: fixed; top: 0", ""],
    ["font-family: Arial, sans-serif", "font-family: Arial, sans-serif"],
    ["nonsense", ""],
  ])("%j keeps %j", (style, expected) => {
    expect(keptStyle(style)).toBe(expected);
  });
});
