// A dive's details form: it saves the edited details through the library API and returns to the dive.

import { libraryApi } from "../library/api";
import { isManualDive } from "../library/model";
import { DiveForm } from "./DiveForm";
import type { DiveEditProps } from "./screens";

export function DiveEdit({ dive, snapshot, busy, onBusy, onDirty, onSaved, onCancel, focus }: DiveEditProps) {
  const submit = async (details: Parameters<typeof libraryApi.saveDiveDetails>[2]) => {
    onBusy(true);
    try {
      const next = await libraryApi.saveDiveDetails(snapshot, dive.id, details);
      onDirty(false);
      onSaved(next);
    } finally {
      onBusy(false);
    }
  };
  return (
    <DiveForm record={dive} manual={isManualDive(dive)}
      focus={focus ?? null} busy={busy} heading="Dive details" submitLabel="Save dive details" onDirty={onDirty} onSubmit={submit}
      onCancel={onCancel} />
  );
}
