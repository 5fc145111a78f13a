// Checks the built index page against what the desktop shell serves it under: no inline script, one root element.
// The shell's security policy runs only the page's own script files, so an inline script would silently not run.

const scriptTag = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
const eventAttribute = /<[a-z][^>]*\son[a-z]+\s*=/i;

/** The problems of a built index page; empty when it is fit to serve. */
export function indexPageProblems(html: string): string[] {
  const problems: string[] = [];
  if (!/<div id="root"><\/div>/.test(html)) problems.push('The index page has no empty <div id="root">.');
  for (const [, attributes = "", body = ""] of html.matchAll(scriptTag)) {
    if (!/\ssrc\s*=/.test(` ${attributes}`) || body.trim() !== "") problems.push("The index page carries an inline script.");
  }
  if (eventAttribute.test(html)) problems.push("The index page carries an inline event handler.");
  return problems;
}
