// The record model: the one definition of dive records, dive documents and profiles, shared by the web
// application and both import workers. Nothing here touches React, the DOM, storage or the command wrapper.

export { DiveValidationError } from "./validationError";
export {
  daysInMonth, isCalendarDate, isObject, isSha256, requireId, requireNumber, requireInteger, requireString, requireTimestamp,
} from "./primitives";
export { canonicalBytes, canonicalJson } from "./canonical";
export { channelOf, columnSortKey, compareColumns } from "./channels";
export { checkProfile, type CheckedProfile, maxEvents, maxProfileBytes, maxSamples } from "./profile";
export { entryLimits, isRecordingAssetPath, profileAssetPath, recordingAssetPath, storedLimits } from "./profileDescriptor";
export { checkSidecar, maxSidecarBytes, type SidecarLimits } from "./sidecar";
export { checkAnnotations, isUuid, normalizeTag, suggestedTags } from "./annotations";
export { comparableText, cutAtCodePoint, foldCase, trimWhiteSpace } from "./text";
export { displaySummary, meanWaterTemperature, resetSummary, withNote } from "./summary";
export {
  identityRecording, legacyRecordingId, maxRecordings, primaryProfile, primaryRecording, recordingsOf, setRecordings,
} from "./recordings";
export { hasDiveIdentity, validateRecord } from "./record";
export type * from "./types";
export { diveModes, eventTypes, manualFieldNames } from "./types";
export { valuesEqual } from "./valuesEqual";
export {
  ascentStepTolerance, bareDepthToleranceM, bareDurationToleranceSeconds, compareDiveTimes, computedIdentity,
  depthToleranceM, diveIdentity, durationToleranceSeconds, localDiveDay, localStart, offsetKnown, offsetMinutes,
  sameDiveIdentities, sameDiveRecords, shapeAreaTolerance, shapesMatch, shapeVarianceTolerance, shortDiveSeconds,
  siteNameKey, startExactnessMs, timeToleranceMs, timeZoneWindowMs, type TimeComparison, uncheckedShape,
} from "./identity";
export {
  identityDrift, mergeReimport, recomputeIdentity, reconcileRecords, recordingLimitMessage, restoreLocalStart,
} from "./reimport";
export { type CylinderPairing, maxCylinders, pairCylinders, remapProfileCylinders } from "./cylinderPairing";
export { buddyLimitMessage, maxBuddies, mergeBuddies, mergeConditions, mergeDescriptors, mergeGear, mergeSite } from "./mergeParts";
export { fuseProfiles, maxColumns, profileRichness, thinRows } from "./profileFusion";
export { isIndependentMerge, isPressureComplete, mergeRecordings } from "./recordingMerge";
export { mergeReimportedDive } from "./mergeReimportedDive";
export {
  checkDiveClock, checkDiveDate, checkOffset, composeDiveTime, type DiveTimeFields, fixedOffsets, offsetLabel,
  offsetText, offsetTextMinutes, parseDiveTime, type ParsedDiveTime,
} from "./diveTime";
export { composeZonedDiveTime, listTimeZones, resolveZoneOffset, zoneOffsetCandidates, type ZoneResolution } from "./timeZones";
export { builtInTimeZones } from "./timeZoneNames";
export { applyDiveDetails, type DiveDetails, diveDetailsOf, type EnteredSummary } from "./diveDetails";
export { isManualDive, newManualDive } from "./manualDive";
export { checkLogbookDetails, type LogbookDetails } from "./logbookDetails";
export { absorbAll, absorbDive, type Absorbed, joinCombinedLog } from "./absorb";
export { checkRetainedRecordings, maxRetainedProfileBytes, maxRetainedSamples } from "./retainedRecordings";
export { retentionScore, storyRank } from "./retention";
export { unionNotes } from "./notes";
export { combineDivePair, combineDives, type CombinedPair, type CombinePairStatus, mergeDiveCopies } from "./combine";
export { comparableForm, type ImportMergePlan, planImportMerge, richnessScore } from "./importPlan";
export { maxLogbookNumber, numberNewDives } from "./numbering";
export {
  matchDiveProfiles, type MatchMode, matchShortDiveProfiles, type ProfileMatch, profileMatchModes, underwaterTrace,
  type UnderwaterTrace,
} from "./profileMatch";
export { assignImportedInventory, type AssignableInventory, importedSightingId } from "./inventoryAssignment";
