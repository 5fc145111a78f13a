import { describe, expect, it } from "vitest";
import { checkImportFile, maxFitBytes, maxXmlBytes } from "./importFileCheck";

const wrongName = "Choose a UDDF, Subsurface XML, or Garmin FIT file.";
const fitSize = "Choose a Garmin FIT file up to 32 MB.";
const xmlSize = "Choose an XML export up to 100 MB.";

describe("checkImportFile", () => {
  it.each([
    ["dives.XML", maxXmlBytes, { kind: "xml" }],
    ["dives.xml", maxXmlBytes + 1, { error: xmlSize }],
    ["log.Uddf", maxXmlBytes, { kind: "xml" }],
    ["log.uddf", maxXmlBytes + 1, { error: xmlSize }],
    ["watch.FIT", maxFitBytes, { kind: "fit" }],
    ["watch.FIT", maxFitBytes + 1, { error: fitSize }],
    // A FIT file is held to its own limit, well under the XML one.
    ["watch.fit", maxXmlBytes, { error: fitSize }],
    ["dives.pdf", 10, { error: wrongName }],
    ["xml", 10, { error: wrongName }],
    ["dives.xml.zip", 10, { error: wrongName }],
    ["dives.xml", Number.NaN, { error: xmlSize }],
    ["empty.xml", 0, { kind: "xml" }],
  ])("%s of %d bytes", (name, size, expected) => {
    expect(checkImportFile(name, size)).toEqual(expected);
  });
});
