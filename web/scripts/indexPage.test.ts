// Tests of the built-page check that keeps inline scripts out of the index page.
// The check runs on every build; these cases show what makes it fail.

import { describe, expect, it } from "vitest";
import { indexPageProblems } from "./indexPage";

const page = (head: string, body = '<div id="root"></div>') =>
  `<!doctype html><html lang="en"><head>${head}</head><body>${body}</body></html>`;
const moduleScript = '<script type="module" crossorigin src="/assets/index-abc.js"></script>';

describe("indexPageProblems", () => {
  it.each([
    ["a page with only a script file", page(moduleScript), []],
    ["an inline script", page(`${moduleScript}<script>window.x = 1</script>`), ["The index page carries an inline script."]],
    ["an inline module script", page('<script type="module">import "/a.js"</script>'), ["The index page carries an inline script."]],
    ["a script file with a body", page('<script src="/a.js">alert(1)</script>'), ["The index page carries an inline script."]],
    ["an event attribute", page(moduleScript, '<div id="root"></div><img src="x" onerror="go()">'), ["The index page carries an inline event handler."]],
    ["no root element", page(moduleScript, "<main></main>"), ['The index page has no empty <div id="root">.']],
  ])("%s", (_what, html, problems) => {
    expect(indexPageProblems(html)).toEqual(problems);
  });
});
