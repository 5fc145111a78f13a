// @vitest-environment node
import { describe, expect, it } from "vitest";
import { outcome, withValue, withValues } from "./fixtures/edit";
import base from "./fixtures/sidecar.json";
import { isRecordingAssetPath, profileAssetPath, recordingAssetPath } from "./profileDescriptor";
import { checkSidecar } from "./sidecar";

const digest = "ab".repeat(32);
const stored = (document: unknown) => outcome(() => checkSidecar(document, "stored"));
const failure = (message: string) => `DiveValidationError: ${message}`;

describe("asset paths", () => {
  it("builds both forms from a digest and tells them apart", () => {
    expect(profileAssetPath(digest)).toBe(`data/profile.${digest}.v1.json`);
    expect(recordingAssetPath(digest)).toBe(`_recordings/${digest}/_profile.json`);
    expect(isRecordingAssetPath(recordingAssetPath(digest))).toBe(true);
    expect(isRecordingAssetPath(profileAssetPath(digest))).toBe(false);
    expect(isRecordingAssetPath(`_recordings/${digest.toUpperCase()}/_profile.json`)).toBe(false);
  });

  it.each([["upper case", digest.toUpperCase()], ["63 digits", digest.slice(1)], ["a path", `../${digest.slice(3)}`]])(
    "refuses a digest in %s",
    (_case, value) => {
      expect(outcome(() => profileAssetPath(value))).toBe(failure("hash: must be a lowercase SHA-256 hex digest"));
      expect(outcome(() => recordingAssetPath(value))).toBe(failure("hash: must be a lowercase SHA-256 hex digest"));
    },
  );
});

describe("profile descriptors in the dive document", () => {
  const long = { durationSeconds: 200_000, maxDepthM: 24.5, meanDepthM: 14.2 };

  it("lets a recording asset carry a summary of 200000 s", () => {
    const document = withValues(base, { "profiles.0.asset": recordingAssetPath(digest), "profiles.0.summary": long });
    expect(stored(document)).toBe("passes");
  });

  it.each([
    ["a profile asset with a summary of 200000 s", { "profiles.0.summary": long }, "$.profiles[0].summary.durationSeconds: must be between 0 and 172800"],
    ["an asset of neither form", { "profiles.0.asset": `profiles/${digest}.json` }, "$.profiles[0].asset: must be data/profile.<sha256>.v1.json"],
    ["an asset with an upper-case digest", { "profiles.0.asset": `data/profile.${digest.toUpperCase()}.v1.json` }, "$.profiles[0].asset: must be data/profile.<sha256>.v1.json"],
    ["an asset that is a number", { "profiles.0.asset": 1 }, "$.profiles[0].asset: must be a string"],
    ["one sample", { "profiles.0.sampleCount": 1 }, "$.profiles[0].sampleCount: must be between 2 and 100000"],
    ["channels without depth", { "profiles.0.channels": ["elapsedSeconds"] }, "$.profiles[0].channels: must begin with elapsedSeconds and depthM"],
    ["a repeated channel", { "profiles.0.channels": ["elapsedSeconds", "depthM", "depthM"] }, "$.profiles[0].channels: must not contain duplicates"],
    ["an unknown channel", { "profiles.0.channels": ["elapsedSeconds", "depthM", "speed"] }, "$.profiles[0].channels[2]: is not a supported profile channel"],
    ["a pressure channel of an unknown cylinder", { "profiles.0.channels": ["elapsedSeconds", "depthM", "pressureBar:c2"] }, "$.profiles[0].channels[2]: references an unknown cylinder"],
    ["a device maker of 101 characters", { "profiles.0.device.maker": "m".repeat(101) }, "$.profiles[0].device.maker: must contain 1-100 characters"],
    ["a mean deeper than the maximum", { "profiles.0.summary.meanDepthM": 30 }, "$.profiles[0].summary.meanDepthM: must not exceed maxDepthM"],
    ["a reversed temperature range", { "profiles.0.summary.minTemperatureC": 22 }, "$.profiles[0].summary.minTemperatureC: min must not exceed max"],
    ["a summary that is text", { "profiles.0.summary": "short" }, "$.profiles[0].summary: must be an object"],
  ])("refuses %s", (_case, changes, message) => {
    expect(stored(withValues(base, changes))).toBe(failure(message));
  });

  it("refuses a descriptor that is not an object", () => {
    expect(stored(withValue(base, "profiles", ["p1"]))).toBe(failure("$.profiles[0]: must be an object"));
  });
});
