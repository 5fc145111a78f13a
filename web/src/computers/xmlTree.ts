// XML for the file import, read with a strict streaming parser (no DOM, so it runs in a worker; it expands
// no entity beyond the five predefined ones). The whole file is checked piece by piece; each dive element
// cut from it is then read on its own into a small tree.

import { SaxesParser, type SaxesTagPlain } from "saxes";

/** One element: attributes and children under their names without namespace prefix, trimmed text. */
export interface XmlNode {
  name: string;
  attributes: Record<string, string>;
  children: XmlNode[];
  text: string;
}

/** A value the readers take: an attribute's text, an element, or nothing. */
export type XmlValue = string | XmlNode | undefined;

const localName = (name: string): string => name.slice(name.indexOf(":") + 1);

/** A well-formedness check fed in pieces; `close` throws the parser's error for the first fault. */
export class XmlChecker {
  private readonly parser = new SaxesParser({ xmlns: false });

  write(text: string): void {
    this.parser.write(text);
  }

  close(): void {
    this.parser.close();
  }
}

function attributesOf(tag: SaxesTagPlain): Record<string, string> {
  const attributes: Record<string, string> = {};
  for (const [name, value] of Object.entries(tag.attributes)) {
    if (name === "xmlns" || name.startsWith("xmlns:")) continue;
    const key = localName(name);
    if (!(key in attributes)) attributes[key] = value.trim();
  }
  return attributes;
}

/** The tree of one element's text (a whole dive element), its text trimmed once it is closed. */
export function parseElement(text: string): XmlNode {
  const parser = new SaxesParser({ xmlns: false });
  const open: XmlNode[] = [];
  let root: XmlNode | null = null;
  const append = (piece: string) => {
    const node = open[open.length - 1];
    if (node) node.text += piece;
  };
  parser.on("opentag", (tag) => {
    const node: XmlNode = { name: localName(tag.name), attributes: attributesOf(tag as SaxesTagPlain), children: [], text: "" };
    open[open.length - 1]?.children.push(node);
    root ??= node;
    open.push(node);
  });
  parser.on("closetag", () => {
    const node = open.pop();
    if (node) node.text = node.text.trim();
  });
  parser.on("text", append);
  parser.on("cdata", append);
  parser.write(text).close();
  if (!root) throw new Error("The dive element is empty.");
  return root;
}

/**
 * The elements of a file's header (the text before its first dive, so unclosed), in document order. Faults
 * are passed over: the whole file has been checked already, and the header ends inside open elements.
 */
export function parseHeader(text: string): XmlNode[] {
  const parser = new SaxesParser({ xmlns: false });
  const found: XmlNode[] = [];
  const open: XmlNode[] = [];
  parser.on("error", () => {});
  parser.on("opentag", (tag) => {
    const node: XmlNode = { name: localName(tag.name), attributes: attributesOf(tag as SaxesTagPlain), children: [], text: "" };
    open[open.length - 1]?.children.push(node);
    found.push(node);
    open.push(node);
  });
  parser.on("closetag", () => {
    const node = open.pop();
    if (node) node.text = node.text.trim();
  });
  parser.on("text", (piece) => {
    const node = open[open.length - 1];
    if (node) node.text += piece;
  });
  parser.write(text);
  return found;
}

/** A direct attribute, else the first direct child, of that exact name. */
export function valueOf(node: XmlNode, name: string): XmlValue {
  const attribute = node.attributes[name];
  if (attribute !== undefined) return attribute;
  return node.children.find((child) => child.name === name);
}

/** Every element named `name` (without case) at any depth below `node`, in document order. */
export function allUnder(node: XmlNode, name: string): XmlNode[] {
  const wanted = name.toLowerCase();
  const found: XmlNode[] = [];
  const visit = (parent: XmlNode) => {
    for (const child of parent.children) {
      if (child.name.toLowerCase() === wanted) found.push(child);
      visit(child);
    }
  };
  visit(node);
  return found;
}

export function firstUnder(node: XmlNode, name: string): XmlNode | undefined {
  const wanted = name.toLowerCase();
  for (const child of node.children) {
    if (child.name.toLowerCase() === wanted) return child;
    const deeper = firstUnder(child, name);
    if (deeper) return deeper;
  }
  return undefined;
}
