// The optional sections of the dive document: site, conditions, provenance and presentation.
// Each takes the section as sent (never undefined) and returns it with only its listed keys, in table order.

import {
  objectWithKeys, optional, ordered, requireArray, requireBoolean, requireNumber, requireOneOf, requireSha256,
  requireString, requireTimestamp,
} from "./primitives";
import type { Conditions, Provenance, Site } from "./types";
import { indexPath, invalid, keyPath } from "./validationError";

const text = (max: number) => (value: unknown, path: string) => requireString(value, path, max);
const between = (min: number, max: number) => (value: unknown, path: string) => requireNumber(value, path, min, max);

/** Reads an optional field of `object` at `path` with a rule that takes the value and its path. */
function field<T>(object: Record<string, unknown>, path: string, key: string, rule: (value: unknown, path: string) => T) {
  return optional(object[key], (value) => rule(value, keyPath(path, key)));
}

export function checkSite(value: unknown, path: string): Site {
  const keys = ["name", "region", "position", "positionSource", "sharePosition"];
  const site = objectWithKeys(value, path, keys);
  const position = field(site, path, "position", (present, positionPath) => {
    const fields = objectWithKeys(present, positionPath, ["lat", "lng", "accuracyM"]);
    return ordered({
      lat: requireNumber(fields.lat, keyPath(positionPath, "lat"), -90, 90),
      lng: requireNumber(fields.lng, keyPath(positionPath, "lng"), -180, 180),
      accuracyM: field(fields, positionPath, "accuracyM", between(0, 100_000)),
    }, ["lat", "lng", "accuracyM"]);
  });
  const positionSource = field(site, path, "positionSource", (v, p) => requireOneOf(v, p, ["dive-file", "photo-gps", "manual"]));
  const sharePosition = requireBoolean(site.sharePosition, keyPath(path, "sharePosition"));
  if (sharePosition && position == null) invalid(keyPath(path, "position"), "is required when sharePosition is true");
  if (position != null && positionSource == null) invalid(keyPath(path, "positionSource"), "is required when a position is present");
  const name = requireString(site.name, keyPath(path, "name"), 200);
  const region = field(site, path, "region", text(200));
  return ordered({ name, region, position, positionSource, sharePosition }, keys) as unknown as Site;
}

function requireHttpsUrl(value: unknown, path: string): string {
  const address = requireString(value, path, 500);
  let protocol = "";
  try {
    protocol = new URL(address).protocol;
  } catch {
    protocol = "";
  }
  return protocol === "https:" ? address : invalid(path, "must be an https URL");
}

const conditionKeys = [
  "status", "provider", "providerTime", "fetchedAt", "model", "method", "airTemperatureC", "windSpeedMS",
  "windDirectionDeg", "cloudCoverPct", "swellHeightM", "attributionUrl",
];

export function checkConditions(value: unknown, path: string): Conditions {
  const conditions = objectWithKeys(value, path, conditionKeys);
  const read = <T>(key: string, rule: (value: unknown, path: string) => T) => field(conditions, path, key, rule);
  const out: Record<string, unknown> = {
    status: requireOneOf(conditions.status, keyPath(path, "status"), ["unavailable", "pending", "ready", "failed"]),
    provider: read("provider", (v, p) => requireOneOf(v, p, ["open-meteo"])),
    method: read("method", (v, p) => requireOneOf(v, p, ["nearest-hour"])),
    providerTime: read("providerTime", requireTimestamp),
    fetchedAt: read("fetchedAt", requireTimestamp),
    model: read("model", text(80)),
    airTemperatureC: read("airTemperatureC", between(-80, 60)),
    windSpeedMS: read("windSpeedMS", between(0, 120)),
    windDirectionDeg: read("windDirectionDeg", between(0, 360)),
    cloudCoverPct: read("cloudCoverPct", between(0, 100)),
    swellHeightM: read("swellHeightM", between(0, 30)),
    attributionUrl: read("attributionUrl", requireHttpsUrl),
  };
  if (out.status === "ready" && (out.provider == null || out.attributionUrl == null)) {
    invalid(path, "ready conditions require provider and attributionUrl");
  }
  return ordered(out, conditionKeys) as unknown as Conditions;
}

const sourceFormats = ["uddf-3.2", "subsurface-xml", "garmin-fit", "device-native", "manual"] as const;

export function checkProvenance(value: unknown, path: string): Provenance {
  const keys = ["sourceFormat", "exporter", "loggedFrom", "fileSha256", "importedAt", "warnings"];
  const provenance = objectWithKeys(value, path, keys);
  const sourceFormat = requireOneOf(provenance.sourceFormat, keyPath(path, "sourceFormat"), sourceFormats);
  const exporter = field(provenance, path, "exporter", (present, exporterPath) => {
    const fields = objectWithKeys(present, exporterPath, ["name", "version"]);
    return ordered({
      name: requireString(fields.name, keyPath(exporterPath, "name"), 100),
      version: field(fields, exporterPath, "version", text(50)),
    }, ["name", "version"]);
  });
  const loggedFrom = field(provenance, path, "loggedFrom", text(200));
  const fileSha256 = field(provenance, path, "fileSha256", requireSha256);
  const importedAt = field(provenance, path, "importedAt", requireTimestamp);
  // Unlike the other optional fields, a null warnings list is refused: readers expect a list or nothing.
  const warningsPath = keyPath(path, "warnings");
  const warnings = provenance.warnings === undefined ? undefined
    : requireArray(provenance.warnings, warningsPath, 50).map((warning, index) => requireString(warning, indexPath(warningsPath, index), 500));
  return ordered({ sourceFormat, exporter, loggedFrom, fileSha256, importedAt, warnings }, keys) as unknown as Provenance;
}

const sectionNames = ["summary", "profile", "conditions", "site", "gear", "provenance", "narrative"] as const;

export function checkPresentation(value: unknown, path: string): { sectionOrder: string[] } {
  const presentation = objectWithKeys(value, path, ["sectionOrder"]);
  const orderPath = keyPath(path, "sectionOrder");
  const sectionOrder = requireArray(presentation.sectionOrder, orderPath, 7)
    .map((name, index) => requireOneOf(name, indexPath(orderPath, index), sectionNames));
  if (new Set(sectionOrder).size !== sectionOrder.length) invalid(orderPath, "must not contain duplicates");
  if (!sectionOrder.includes("narrative")) invalid(orderPath, "must include narrative");
  return { sectionOrder };
}
