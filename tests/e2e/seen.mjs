// Whether the user sees an element: a box that is not empty, lies inside the
// window, and is the topmost thing at its centre and around it (not covered
// by a button, a backdrop or a clipping parent).
import assert from "node:assert/strict";
import { By } from "selenium-webdriver";
import { waitFor } from "./harness.mjs";

// What the page says about the element: its box, the window's size and what lies on top at its centre.
export function seenState(program, element) {
  return program.driver.executeScript(
    `const el = arguments[0];
     const r = el.getBoundingClientRect();
     // The centre and four points halfway to the edges: a button half covered is not seen.
     const points = [[0.5, 0.5], [0.2, 0.5], [0.8, 0.5], [0.5, 0.25], [0.5, 0.75]]
       .map(([fx, fy]) => [r.left + r.width * fx, r.top + r.height * fy]);
     const hits = points.map(([x, y]) => document.elementFromPoint(x, y));
     const top = hits.find((hit) => !(hit === el || (hit && el.contains(hit)))) ?? hits[0];
     const describe = (node) => node ? node.tagName.toLowerCase() + (node.id ? "#" + node.id : "") +
       (node.getAttribute && node.getAttribute("data-testid") ? "[" + node.getAttribute("data-testid") + "]" : "") +
       " " + (node.textContent || "").trim().slice(0, 40) : "nothing";
     return {
       box: { left: r.left, top: r.top, width: r.width, height: r.height },
       window: { width: innerWidth, height: innerHeight },
       inside: r.width > 0 && r.height > 0 && r.left >= -0.5 && r.top >= -0.5 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5,
       topmost: hits.every((hit) => hit !== null && (hit === el || el.contains(hit))),
       onTop: describe(top),
     };`,
    element,
  );
}

/** Asserts that the user sees `element` (waiting up to `ms` for it to settle: panels slide, charts animate). */
export async function assertSeen(program, element, what, ms = 5000) {
  let state;
  try {
    await waitFor(async () => {
      state = await seenState(program, element);
      return state.inside && state.topmost;
    }, ms, what);
  } catch {
    assert.fail(`${what} is not seen: ${JSON.stringify(state)}`);
  }
  return state;
}

/** The first element `css` finds once there, asserted seen. */
export async function seen(program, css, what = css, ms = 10000) {
  const element = await waitFor(async () => (await program.driver.findElements(By.css(css)))[0], ms, what);
  await program.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", element);
  await assertSeen(program, element, what);
  return element;
}

/** The element (button, link, heading...) whose whole visible text is `text`, asserted seen. */
export async function seenText(program, text, what = JSON.stringify(text), ms = 10000) {
  const literal = text.includes('"') ? `'${text}'` : `"${text}"`;
  const element = await waitFor(
    async () => (await program.driver.findElements(By.xpath(`//*[normalize-space(.)=${literal} and not(*[normalize-space(.)=${literal}])]`)))[0],
    ms,
    what,
  );
  await assertSeen(program, element, what);
  return element;
}

/** Resizes the program's window so that the page's viewport is `width` by `height` (a window frame, if any, adds to it). */
export async function setViewport(program, width, height) {
  const { driver } = program;
  let now;
  const matches = async () => {
    now = await driver.executeScript("return [innerWidth, innerHeight]").catch(() => [0, 0]);
    return Math.abs(now[0] - width) <= 2 && Math.abs(now[1] - height) <= 2;
  };
  await driver.manage().window().setRect({ width, height });
  // The page learns its new size a moment after the window has it.
  if (await waitFor(matches, 5000, "the page at the window's size").catch(() => false)) return;
  const rect = await driver.manage().window().getRect();
  await driver.manage().window().setRect({ width: rect.width + width - now[0], height: rect.height + height - now[1] });
  await waitFor(matches, 10000, `a ${width}×${height} window`).catch(async () => {
    throw new Error(`the window's page is ${now} for ${width}×${height}; its frame ${JSON.stringify(await driver.manage().window().getRect())}`);
  });
}
