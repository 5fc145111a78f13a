// The header of a UDDF file, read once: the index of every element with an id (what `link ref="…"` elements
// name), the generator and the creator; and the small readers of linked entries that the dive reader and the
// inventory share.

import { failureText } from "./importAnswer";
import type { Exporter } from "./subsurface";
import { allUnder, firstUnder, parseElement, valueOf, XmlChecker, type XmlNode } from "./xmlTree";
import { firstText, text } from "./xmlValues";

export interface IndexedNode {
  /** The element's lower-case name. */
  kind: string;
  node: XmlNode;
}

export interface UddfHeader {
  /** The `uddf` element, or the header's outermost element when there is none. */
  root: XmlNode;
  index: Map<string, IndexedNode>;
  generator: XmlNode | undefined;
  creator: string | undefined;
}

// The first dive must lie inside these three; what the header leaves open they close.
const headerClose = "</repetitiongroup></profiledata></uddf>";

export function readUddfHeader(header: string): UddfHeader {
  const whole = header + headerClose;
  try {
    const checker = new XmlChecker();
    checker.write(whole);
    checker.close();
  } catch (error) {
    throw new Error(`The selected file is not valid UDDF XML: ${failureText(error)}`);
  }
  const top = parseElement(whole);
  const root = top.name.toLowerCase() === "uddf" ? top : (firstUnder(top, "uddf") ?? top);
  const index = new Map<string, IndexedNode>();
  const visit = (node: XmlNode) => {
    for (const child of node.children) {
      const id = child.attributes.id;
      // A later duplicate replaces the earlier one.
      if (id !== undefined && id !== "") index.set(id, { kind: child.name.toLowerCase(), node: child });
      visit(child);
    }
  };
  visit(root);
  return { root, index, generator: firstUnder(root, "generator"), creator: text(firstUnder(root, "creator")) };
}

export function uddfExporter(header: UddfHeader): Exporter {
  const generator = header.generator;
  const manufacturer = generator && element(generator, "manufacturer");
  const name = firstText(generator && valueOf(generator, "name"), manufacturer && valueOf(manufacturer, "name"), header.creator) ?? "UDDF";
  const version = text(generator && valueOf(generator, "version"));
  return version === undefined ? { name } : { name, version };
}

/** The name the dive-number rule looks at: the generator's name, else the creator. */
export function exporterName(header: UddfHeader): string | undefined {
  return firstText(header.generator && valueOf(header.generator, "name"), header.creator);
}

/** A direct child element of that exact name. */
export function element(node: XmlNode | undefined, name: string): XmlNode | undefined {
  return node?.children.find((child) => child.name === name);
}

/** The nodes linked from `node`: what the refs of every `link` below it name in the index, in order. */
export function linkedFrom(node: XmlNode | undefined, index: ReadonlyMap<string, IndexedNode>): IndexedNode[] {
  if (!node) return [];
  const linked: IndexedNode[] = [];
  for (const link of allUnder(node, "link")) {
    const found = index.get(link.attributes.ref ?? "");
    if (found) linked.push(found);
  }
  return linked;
}

/** The maker of a piece of equipment: its manufacturer's name, or the manufacturer's own text. */
export function makerOf(node: XmlNode): string | undefined {
  const manufacturer = element(node, "manufacturer");
  return firstText(manufacturer && valueOf(manufacturer, "name"), manufacturer);
}

/** The dive element of a cut entry: its root, or the first `dive` below it. */
export function diveOf(entry: string): XmlNode {
  let root: XmlNode;
  try {
    root = parseElement(entry);
  } catch (error) {
    throw new Error(`The selected file contains an invalid dive entry: ${failureText(error)}`);
  }
  const dive = root.name.toLowerCase() === "dive" ? root : firstUnder(root, "dive");
  if (!dive) throw new Error("The selected file contains an invalid dive entry.");
  return dive;
}
