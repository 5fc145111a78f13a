// A dive entered by hand: the form starts from a blank hand-entered dive, and the saved dive opens.

import { useState } from "react";
import { libraryApi } from "../library/api";
import { newManualDive } from "../library/model";
import { DiveForm } from "./DiveForm";
import type { DiveNewProps } from "./screens";

export function DiveNew({ snapshot, busy, onBusy, onDirty, onSaved, onCancel }: DiveNewProps) {
  const [record] = useState(() => newManualDive());
  const submit = async (details: Parameters<typeof libraryApi.createManualDive>[2]) => {
    onBusy(true);
    try {
      const next = await libraryApi.createManualDive(snapshot, record, details);
      onDirty(false);
      onSaved(next, record.id);
    } finally {
      onBusy(false);
    }
  };
  return (
    <DiveForm record={record} manual fresh focus="title" busy={busy} heading="Add a dive" submitLabel="Add dive to logbook" onDirty={onDirty}
      onSubmit={submit} onCancel={onCancel} />
  );
}
