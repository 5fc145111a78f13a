// Tests of the built-page check: the fixed head, no inline script or style, the cross-origin setting, one root.
// The check runs on every build; these cases show what makes it fail.

import { describe, expect, it } from "vitest";
import { indexPageProblems } from "./indexPage";

const head =
  '<meta charset="UTF-8" /><meta name="viewport" content="width=device-width,initial-scale=1" />' +
  '<meta name="color-scheme" content="light" /><title>Quorvel — Verrant</title>';
const page = (extra: string, body = '<div id="root"></div>', fixed = head) =>
  `<!doctype html><html lang="en"><head>${fixed}${extra}</head><body>${body}</body></html>`;
const moduleScript = '<script type="module" crossorigin src="/assets/index-abc.js"></script>';
const files =
  '<link rel="modulepreload" crossorigin href="/assets/library-abc.js"><link rel="stylesheet" crossorigin href="/assets/index-abc.css">';

describe("indexPageProblems", () => {
  it.each([
    ["a page with its script, preloads and style sheet files", page(moduleScript + files), []],
    ["an inline script", page(`${moduleScript}<script>window.x = 1</script>`), ["The index page carries an inline script."]],
    ["an inline module script", page('<script type="module">import "/a.js"</script>'), ["The index page carries an inline script."]],
    ["a script file with a body", page('<script src="/a.js" crossorigin>alert(1)</script>'), ["The index page carries an inline script."]],
    ["an event attribute", page(moduleScript, '<div id="root"></div><img src="x" onerror="go()">'), ["The index page carries an inline event handler."]],
    ["no root element", page(moduleScript, "<main></main>"), ['The index page has no empty <div id="root">.']],
    ["an inline style element", page(`${moduleScript}<style>body{}</style>`), ["The index page carries an inline style."]],
    ["a style attribute", page(moduleScript, '<div id="root" style="color:red"></div>'), [
      'The index page has no empty <div id="root">.',
      "The index page carries an inline style.",
    ]],
    ["a script without the cross-origin setting", page('<script type="module" src="/a.js"></script>'), [
      "A script of the index page lacks the anonymous cross-origin setting.",
    ]],
    ["a style sheet without the cross-origin setting", page(`${moduleScript}<link rel="stylesheet" href="/a.css">`), [
      "A file the index page loads lacks the anonymous cross-origin setting.",
    ]],
    ["another title", page(moduleScript, undefined, head.replace("Quorvel — Verrant", "Quorvel - Verrant")), [
      'The index page is not titled "Quorvel — Verrant".',
    ]],
    ["a dark colour scheme", page(moduleScript, undefined, head.replace('content="light"', 'content="dark"')), [
      'The index page lacks the colour scheme "light".',
    ]],
    ["no language", page(moduleScript).replace(' lang="en"', ""), ['The index page is not marked as English (<html lang="en">).']],
  ])("%s", (_what, html, problems) => {
    expect(indexPageProblems(html)).toEqual(problems);
  });
});
