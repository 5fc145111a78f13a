// The chosen computer's clock against this computer's local time, and the two ways to act on it.

import { formatDateTime } from "../preferences/dates";
import { type Clock, clockVerdict, type Computer } from "./computerScreenRules";

export interface ComputerClockSectionProps {
  computer: Computer;
  clock: Clock | null;
  busy: boolean;
  onRead(): void;
  onSet(): void;
}

// Both clocks count local seconds; shown as UTC, they read as the wall clocks do, with no zone shift.
const localSecondsText = (seconds: number) => formatDateTime(seconds * 1000, true);

const zoneName = () => Intl.DateTimeFormat().resolvedOptions().timeZone;

export function ComputerClockSection({ computer, clock, busy, onRead, onSet }: ComputerClockSectionProps) {
  const name = computer.model;
  const { readClock, setClock } = computer.capabilities;
  const read = clock?.computerLocalSeconds;
  return (
    <section className="computer-clock" aria-label="Dive computer clock">
      <h3>Computer clock</h3>
      <p>
        Compare with this computer’s local time ({zoneName()}). Setting the clock affects future dives; existing recordings and
        log times are kept.
      </p>
      {clock && (
        <>
          <dl>
            <div><dt>{name}</dt><dd>{read === undefined || read === null ? "Could not read back" : localSecondsText(read)}</dd></div>
            <div><dt>This computer</dt><dd>{localSecondsText(clock.systemLocalSeconds)}</dd></div>
          </dl>
          <p role="status" className="computer-clock-verdict">{clockVerdict(clock, name)}</p>
          <p className="muted">Checked {new Date(clock.checkedAt).toLocaleTimeString()}. These are the times at that check.</p>
        </>
      )}
      <div className="button-row">
        {readClock && <button type="button" disabled={busy} onClick={onRead}>Check clock</button>}
        {setClock && <button type="button" disabled={busy} onClick={onSet}>Set computer time</button>}
      </div>
      <p className="muted">
        {"Set computer time uses this computer’s current date and time when connected. "}
        {name === "Teric" && "For Teric this also sets the timezone offset, including daylight saving time, to match this computer. "}
        {"Clock operations close the connection. Enable Bluetooth upload on your computer again before the next check or download; "}
        {"the app reconnects automatically."}
      </p>
    </section>
  );
}
