// The form of a dive record the cloud holds: the record without this computer's sync state. Two copies are
// the same dive content when their cloud forms have the same canonical text.

import { sha256 } from "js-sha256";
import { canonicalJson, type DiveRecord } from "../../library/model";

export function cloudForm(record: DiveRecord): DiveRecord {
  const { sync: _sync, ...form } = record;
  return form;
}

/** The lower-case hexadecimal SHA-256 of the canonical cloud form: the fingerprint a checkpoint keeps. */
export function cloudFingerprint(record: DiveRecord): string {
  return sha256.hex(canonicalJson(cloudForm(record)));
}

export function sameCloudCopy(a: DiveRecord, b: DiveRecord): boolean {
  return canonicalJson(cloudForm(a)) === canonicalJson(cloudForm(b));
}

/** The body of an upload: the record whole, with its dive document and profile list for the site's own listing. */
export function uploadPayload(record: DiveRecord, pageId?: string, expectedRevision?: string): Record<string, unknown> {
  const form = cloudForm(record);
  return {
    record: form,
    sidecar: form.sidecar,
    profiles: form.sidecar.profiles,
    ...(pageId === undefined ? {} : { pageId }),
    ...(expectedRevision === undefined ? {} : { expectedRevision }),
  };
}
