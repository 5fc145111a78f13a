// Checks the built index page against what the desktop shell serves: its fixed head, no inline script or style, one root.
// The shell's security policy runs only the page's own script files, so an inline script would silently not run.

const scriptTag = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
const eventAttribute = /<[a-z][^>]*\son[a-z]+\s*=/i;
const styleAttribute = /<[a-z][^>]*\sstyle\s*=/i;
const linkTag = /<link\b([^>]*)>/gi;
const crossOrigin = /\scrossorigin(\s*=\s*["']?anonymous["']?)?(?=[\s/>]|$)/i;

// The head every index page carries, as the shell and the window expect it.
const fixedHead: [RegExp, string][] = [
  [/^<!doctype html>/i, "The index page does not start with <!doctype html>."],
  [/<html lang="en">/, 'The index page is not marked as English (<html lang="en">).'],
  [/<meta charset="UTF-8"\s*\/?>/, 'The index page does not declare the character set "UTF-8".'],
  [/<meta name="viewport" content="width=device-width,initial-scale=1"\s*\/?>/, "The index page lacks its viewport declaration."],
  [/<meta name="color-scheme" content="light"\s*\/?>/, 'The index page lacks the colour scheme "light".'],
  [/<title>Quorvel — Verrant<\/title>/, 'The index page is not titled "Quorvel — Verrant".'],
];

/** The problems of a built index page; empty when it is fit to serve. */
export function indexPageProblems(html: string): string[] {
  const problems: string[] = [];
  for (const [pattern, problem] of fixedHead) if (!pattern.test(html.trimStart())) problems.push(problem);
  if (!/<div id="root"><\/div>/.test(html)) problems.push('The index page has no empty <div id="root">.');
  for (const [, attributes = "", body = ""] of html.matchAll(scriptTag)) {
    if (!/\ssrc\s*=/.test(` ${attributes}`) || body.trim() !== "") problems.push("The index page carries an inline script.");
    else if (!crossOrigin.test(` ${attributes}`)) problems.push("A script of the index page lacks the anonymous cross-origin setting.");
  }
  for (const [, attributes = ""] of html.matchAll(linkTag)) {
    const loads = /\srel\s*=\s*["']?(stylesheet|modulepreload)\b/i.test(` ${attributes}`);
    if (loads && !crossOrigin.test(` ${attributes}`)) problems.push("A file the index page loads lacks the anonymous cross-origin setting.");
  }
  if (eventAttribute.test(html)) problems.push("The index page carries an inline event handler.");
  if (/<style\b/i.test(html) || styleAttribute.test(html)) problems.push("The index page carries an inline style.");
  return problems;
}
