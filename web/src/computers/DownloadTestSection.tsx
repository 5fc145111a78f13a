// The Teric download test: two bounded reads, one per write mode, and what their figures say side by side.

import {
  modeNames, outcomeNames, secondsText, type TestReport, testComparison,
} from "./computerScreenRules";

function Figure({ name, value }: { name: string; value: string }) {
  return <div><dt>{name}</dt><dd>{value}</dd></div>;
}

function ReportSection({ report }: { report: TestReport }) {
  const name = modeNames[report.mode] ?? report.mode;
  const { transfer } = report;
  return (
    <section aria-label={`${name} test result`}>
      <h4>{name}</h4>
      <p>{outcomeNames[report.outcome] ?? report.outcome} · {report.entriesRead} recordings received · {report.decodedDives} decoded</p>
      {report.error && <p className="error">{report.error}</p>}
      {report.skippedEntries > 0 && <p>{report.skippedEntries} recordings could not be decoded. Their time is included in the test.</p>}
      <dl>
        <Figure name="Total, including connection" value={secondsText(report.elapsedMs)} />
        {transfer && (
          <>
            <Figure name="Transfer" value={secondsText(transfer.elapsedMs)} />
            <Figure name="Waiting for replies" value={secondsText(transfer.readWaitMs)} />
            <Figure name="Waiting for writes" value={secondsText(transfer.writeWaitMs)} />
            <Figure name="Decoding" value={secondsText(transfer.parseMs)} />
            <Figure name="Received" value={`${((transfer.bytesReceived ?? 0) / 1024).toFixed(1)} KiB`} />
          </>
        )}
      </dl>
      <p className="muted">
        {report.reportSaved ? "Diagnostic counters saved on this computer." : "Diagnostic file could not be saved; these results are still available here."}
        {" No dives were imported."}
      </p>
    </section>
  );
}

export interface DownloadTestSectionProps {
  reports: TestReport[];
  busy: boolean;
  onTest(mode: "test-acknowledged" | "test-flow-controlled"): void;
}

export function DownloadTestSection({ reports, busy, onTest }: DownloadTestSectionProps) {
  const comparison = testComparison(reports);
  const ordered = (["acknowledged", "flow-controlled"] as const)
    .map((mode) => reports.find((report) => report.mode === mode))
    .filter((report): report is TestReport => report !== undefined);
  return (
    <details className="computer-download-test">
      <summary>Download test</summary>
      <p>
        Read up to 3 recordings, with a two-minute limit including connection setup. Disconnecting may take a few more seconds.
        Your logs, saved import review, and last-import position stay unchanged.
      </p>
      <p>
        Run the acknowledged test first, then enable Bluetooth upload on your Teric again before testing the faster mode. Normal
        downloads keep their current settings.
      </p>
      <div className="button-row">
        <button type="button" disabled={busy} onClick={() => onTest("test-acknowledged")}>Test acknowledged writes</button>
        <button type="button" disabled={busy} onClick={() => onTest("test-flow-controlled")}>Test faster writes</button>
      </div>
      {ordered.length > 0 && (
        <div role="status" aria-live="polite" aria-label="Download test results">
          {ordered.map((report) => <ReportSection key={report.mode} report={report} />)}
          {comparison && <p className="computer-test-comparison">{comparison}</p>}
        </div>
      )}
    </details>
  );
}
