// Profile descriptors of the dive document and the asset paths they point at. A descriptor's summary
// uses the stored limits when it describes a recording asset and the entry limits otherwise.

import { requireColumns } from "./channels";
import {
  isSha256, objectWithKeys, optional, ordered, requireId, requireInteger, requireNumber, requireSha256, requireString,
} from "./primitives";
import type { ProfileDescriptor } from "./types";
import { invalid, keyPath } from "./validationError";

export interface Limits {
  durationSeconds: number;
  depthM: number;
}

export const storedLimits: Limits = { durationSeconds: 31_536_000, depthM: 10_000 };
export const entryLimits: Limits = { durationSeconds: 172_800, depthM: 350 };

export function profileAssetPath(digest: string): string {
  return `data/profile.${requireSha256(digest, "hash")}.v1.json`;
}

export function recordingAssetPath(digest: string): string {
  return `_recordings/${requireSha256(digest, "hash")}/_profile.json`;
}

const recordingAsset = /^_recordings\/([^/]*)\/_profile\.json$/;
const profileAsset = /^data\/profile\.(.*)\.v1\.json$/;

export function isRecordingAssetPath(path: string): boolean {
  const match = recordingAsset.exec(path);
  return match !== null && isSha256(match[1]);
}

function isProfileAssetPath(path: string): boolean {
  const match = profileAsset.exec(path);
  return match !== null && isSha256(match[1]);
}

/** A temperature pair read as optional fields, with the lower one not above the upper one. */
export function checkTemperatureOrder(min: number | null | undefined, max: number | null | undefined, path: string): void {
  if (typeof min === "number" && typeof max === "number" && min > max) invalid(path, "min must not exceed max");
}

export function checkDescriptor(value: unknown, path: string, cylinderIds: ReadonlySet<string>): ProfileDescriptor {
  const keys = ["id", "device", "asset", "sampleCount", "channels", "summary"];
  const descriptor = objectWithKeys(value, path, keys);
  const id = requireId(descriptor.id, keyPath(path, "id"));
  const device = optional(descriptor.device, (present) => {
    const devicePath = keyPath(path, "device");
    const fields = objectWithKeys(present, devicePath, ["maker", "model"]);
    const maker = optional(fields.maker, (text) => requireString(text, keyPath(devicePath, "maker"), 100));
    const model = optional(fields.model, (text) => requireString(text, keyPath(devicePath, "model"), 100));
    return ordered({ maker, model }, ["maker", "model"]);
  });
  const assetPath = keyPath(path, "asset");
  const asset = requireString(descriptor.asset, assetPath, 96);
  const recording = isRecordingAssetPath(asset);
  if (!recording && !isProfileAssetPath(asset)) invalid(assetPath, "must be data/profile.<sha256>.v1.json");
  const sampleCount = requireInteger(descriptor.sampleCount, keyPath(path, "sampleCount"), 2, 100_000);
  const channels = requireColumns(descriptor.channels, keyPath(path, "channels"), cylinderIds);
  const summary = checkDescriptorSummary(descriptor.summary, keyPath(path, "summary"), recording ? storedLimits : entryLimits);
  return ordered({ id, device, asset, sampleCount, channels, summary }, keys) as unknown as ProfileDescriptor;
}

function checkDescriptorSummary(value: unknown, path: string, limits: Limits): ProfileDescriptor["summary"] {
  const keys = ["durationSeconds", "maxDepthM", "meanDepthM", "minTemperatureC", "maxTemperatureC"];
  const summary = objectWithKeys(value, path, keys);
  const at = (key: string) => keyPath(path, key);
  const durationSeconds = requireNumber(summary.durationSeconds, at("durationSeconds"), 0, limits.durationSeconds);
  const maxDepthM = requireNumber(summary.maxDepthM, at("maxDepthM"), 0, limits.depthM);
  const meanDepthM = requireNumber(summary.meanDepthM, at("meanDepthM"), 0, limits.depthM);
  const minTemperatureC = optional(summary.minTemperatureC, (t) => requireNumber(t, at("minTemperatureC"), -5, 50));
  const maxTemperatureC = optional(summary.maxTemperatureC, (t) => requireNumber(t, at("maxTemperatureC"), -5, 50));
  if (meanDepthM > maxDepthM) invalid(at("meanDepthM"), "must not exceed maxDepthM");
  checkTemperatureOrder(minTemperatureC, maxTemperatureC, at("minTemperatureC"));
  return ordered({ durationSeconds, maxDepthM, meanDepthM, minTemperatureC, maxTemperatureC }, keys) as unknown as ProfileDescriptor["summary"];
}
