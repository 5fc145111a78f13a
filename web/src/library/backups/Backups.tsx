// The backups screen: export the active logbook, review a backup file, then open it as a separate logbook
// or replace the selected logbook with it after an explicit confirmation. The native side does the work;
// this screen holds the review, the chosen destination and the confirmation, and says what each choice does.

import { useEffect, useState } from "react";
import { native } from "../../invoke";
import type { BackupsProps } from "../screens";
import {
  type BackupReview, discardBackup, exportBackup, openBackupAsLogbook, previewBackup, restoreBackup, showRecoveryBackups,
} from "./backupCommands";
import {
  accountLine, confirmationText, consequenceText, countText, createdLine, exportDescription, openedNotice, primaryLabel,
  replaceOption, restoredNotice, savedNotice, separateOption, syncingText, workingLabel,
} from "./backupTexts";
import { runAction } from "./runAction";

export function Backups({ logbook, busy, syncing, onBusy, onRestored }: BackupsProps) {
  const [review, setReview] = useState<BackupReview | null>(null);
  const [separate, setSeparate] = useState(true);
  const [confirmed, setConfirmed] = useState(false);
  const [notice, setNotice] = useState("");
  const [error, setError] = useState("");

  // The staged copy lives only while this screen is shown.
  useEffect(() => () => {
    if (native) discardBackup().catch(() => {});
  }, []);

  const run = (action: () => Promise<void>) => void runAction({ onBusy, setError, setNotice }, action);
  const closeReview = () => {
    setReview(null);
    setConfirmed(false);
  };

  const exportLibrary = () =>
    run(async () => {
      if (syncing) return;
      const path = await exportBackup();
      if (path !== null) setNotice(savedNotice(path));
    });

  const choose = () => {
    closeReview();
    run(async () => setReview(await previewBackup()));
  };

  const cancelReview = () =>
    run(async () => {
      await discardBackup();
      closeReview();
    });

  const apply = (chosen: BackupReview) =>
    run(async () => {
      if (syncing) return;
      if (separate) {
        const opened = await openBackupAsLogbook(chosen.token, chosen.currentRevision);
        onRestored(opened);
        closeReview();
        setNotice(openedNotice(opened));
      } else {
        const restored = await restoreBackup(chosen.token, chosen.currentRevision);
        onRestored(restored.snapshot);
        closeReview();
        setNotice(restoredNotice(restored.recoveryPath));
      }
    });

  const shellOnly = busy || !native;

  return (
    <section className="backups-screen">
      <div className="page-heading">
        <p className="eyebrow">On this computer</p>
        <h1>Backups</h1>
        <p className="muted">Keep a copy of your library or move it to another computer.</p>
      </div>
      {error && <p className="error" role="alert">{error}</p>}
      {notice && <p className="notice backup-path" role="status">{notice}</p>}
      {syncing && <p role="status">{syncingText}</p>}
      <div className="backup-actions">
        <section>
          <h2>Export your library</h2>
          <p>{exportDescription(logbook)}</p>
          <p className="muted">
            Media available only through a cloud URL is not downloaded. The backup contains private data and is not encrypted.
          </p>
          <button type="button" className="primary" disabled={shellOnly || syncing} onClick={exportLibrary}>
            {busy ? workingLabel : "Export backup"}
          </button>
        </section>
        <section>
          <h2>Restore a library</h2>
          <p>
            Choose a backup to review its contents. Open it as a separate logbook to keep your current dives, or explicitly
            replace the selected logbook with its own backup. Nothing is changed in your cloud account.
          </p>
          <div className="row">
            <button type="button" disabled={shellOnly} onClick={choose}>Choose backup…</button>
            <button type="button" disabled={shellOnly} onClick={() => run(showRecoveryBackups)}>Open recovery backups</button>
          </div>
        </section>
      </div>
      {review && (
        <section className="backup-review" aria-label="Backup preview">
          <h2>Review backup</h2>
          <p><strong className="backup-path">{review.fileName}</strong></p>
          <p className="muted">{createdLine(review)}</p>
          <dl className="backup-counts">
            {review.counts.map((line, at) => (
              <div key={at}>
                <dt>{line.label}</dt>
                <dd>{countText(line.count)}</dd>
              </div>
            ))}
          </dl>
          <p>{accountLine(review)}</p>
          <label className="field-label">
            Restore destination
            <select
              value={separate ? "separate" : "replace"}
              disabled={busy}
              onChange={(event) => {
                setSeparate(event.target.value === "separate");
                setConfirmed(false);
              }}
            >
              <option value="separate">{separateOption}</option>
              <option value="replace">{replaceOption(logbook)}</option>
            </select>
          </label>
          <p>{consequenceText(separate, review.currentDives)}</p>
          <label className="backup-confirm">
            <input type="checkbox" checked={confirmed} disabled={busy} onChange={(event) => setConfirmed(event.target.checked)} />
            {confirmationText(separate, logbook)}
          </label>
          <div className="row">
            <button type="button" disabled={busy} onClick={cancelReview}>Cancel restore</button>
            <button type="button" className="primary" disabled={busy || syncing || !confirmed} onClick={() => apply(review)}>
              {busy ? workingLabel : primaryLabel(separate)}
            </button>
          </div>
          {error && <button type="button" disabled={busy} onClick={choose}>Choose and review again</button>}
        </section>
      )}
    </section>
  );
}
