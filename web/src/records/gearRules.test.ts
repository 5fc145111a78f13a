// The equipment pages' derived values: reminder states around their edges, imported descriptions by kind,
// the start of a new service entry, the list's counts and filters, and the order of service history.

import { describe, expect, it } from "vitest";
import { localLibrary } from "../library/fixtures/library";
import type { GearItem, GearService } from "../library/inventory";
import { fileDive, shaC } from "../library/model/fixtures/dives";
import {
  categoryOfKind, filterGear, gearCounts, gearUsage, itemFromDescription, newGearItem, newService, reminderState, serviceHistory,
} from "./gearRules";

const today = "2026-03-01";
const item = (values: Partial<GearItem>): GearItem => newGearItem({ name: "Regulator", ...values });

describe("reminder states", () => {
  it.each([
    ["2026-02-28", "active", "Service overdue", "overdue", true],
    ["2026-03-01", "active", "Service due today", "overdue", true],
    ["2026-03-02", "active", "Service in 1 day", "soon", true],
    ["2026-03-31", "in-service", "Service in 30 days", "soon", true],
    ["2026-04-01", "active", "Reminder scheduled", "scheduled", false],
    ["", "active", "No reminder set", "muted", false],
    ["2025-01-01", "retired", "Reminders paused", "muted", false],
  ] as const)("due %j, %s: %s", (serviceDueOn, status, label, tone, needsAttention) => {
    expect(reminderState({ serviceDueOn, status }, today)).toEqual({ label, tone, needsAttention });
  });

  it("counts days across a change of clocks as whole days", () => {
    expect(reminderState({ serviceDueOn: "2026-03-31", status: "active" }, "2026-03-01").label).toBe("Service in 30 days");
    expect(reminderState({ serviceDueOn: "2026-11-02", status: "active" }, "2026-10-31").label).toBe("Service in 2 days");
  });
});

describe("the list", () => {
  const items = [
    item({ id: "a", serviceDueOn: "2026-03-31", maker: "Apeks", serialNumber: "SN-77" }),
    item({ id: "b", serviceDueOn: "2026-04-01", status: "in-service", category: "fins", name: "Jet fins" }),
    item({ id: "c", serviceDueOn: "2020-01-01", status: "retired", name: "Old BCD", category: "bcd" }),
  ];

  it("counts active, in-service, attention and retired items; a retired overdue item needs no attention", () => {
    expect(gearCounts(items, today)).toEqual({ active: 1, inService: 1, attention: 1, retired: 1 });
  });

  it.each([
    [{ search: "", show: "current", category: "all" }, ["a", "b"]],
    [{ search: "", show: "reminders", category: "all" }, ["a"]],
    [{ search: "", show: "retired", category: "all" }, ["c"]],
    [{ search: "", show: "all", category: "fins" }, ["b"]],
    [{ search: "sn-7", show: "all", category: "all" }, ["a"]],
    [{ search: "APEKS", show: "current", category: "all" }, ["a"]],
    [{ search: "zzz", show: "all", category: "all" }, []],
  ] as const)("filter %j keeps %j", (filter, ids) => {
    expect(filterGear(items, filter, today).map((entry) => entry.id)).toEqual(ids);
  });
});

describe("items from imported gear descriptions", () => {
  it.each([
    ["Dry Suit", "suit"], ["BCD-wing", "other"], ["Tank", "cylinder"], ["dive_computer", "computer"], ["TORCH", "light"],
    ["buoyancy compensator", "bcd"], ["Regulators", "regulator"], ["snorkel", "other"],
  ] as const)("kind %j is a %s", (kind, category) => {
    expect(categoryOfKind(kind)).toBe(category);
  });

  it("names the item by maker and model, or by the kind when neither is given, and notes the kind and spec", () => {
    expect(itemFromDescription({ kind: "Regulator", maker: "Apeks", model: "XTX50", spec: "DIN" }, "d1")).toEqual({
      category: "regulator", name: "Apeks XTX50", maker: "Apeks", model: "XTX50", notes: "Imported type: Regulator\nDIN", diveIds: ["d1"],
    });
    expect(itemFromDescription({ kind: "Dry Suit", maker: null, model: "" }, "d2")).toEqual({
      category: "suit", name: "Dry Suit", maker: "", model: "", notes: "Imported type: Dry Suit", diveIds: ["d2"],
    });
  });
});

describe("a new service entry", () => {
  it.each([
    ["2026-02-28", ""], ["2026-03-01", "2026-03-01"], ["2026-06-01", "2026-06-01"], ["", ""],
  ])("for an item due %j starts with the next reminder %j", (serviceDueOn, nextDueOn) => {
    expect(newService({ id: "g1", serviceDueOn }, today)).toMatchObject({ gearId: "g1", performedOn: today, provider: "", notes: "", nextDueOn });
  });
});

describe("service history and usage", () => {
  it("lists an item's entries newest first, ties by descending id, and no other item's", () => {
    const entry = (id: string, gearId: string, performedOn: string): GearService =>
      ({ id, gearId, performedOn, provider: "", notes: "Work", nextDueOn: "" });
    const services = [entry("s1", "g1", "2025-05-01"), entry("s3", "g1", "2025-06-01"), entry("s2", "g1", "2025-06-01"), entry("s4", "g2", "2026-01-01")];
    expect(serviceHistory("g1", services).map((service) => service.id)).toEqual(["s3", "s2", "s1"]);
  });

  it("counts the linked dives that are still in the snapshot, newest first, with their total time", () => {
    const library = localLibrary();
    const third = fileDive(shaC, { startedAt: "2024-05-01T09:00:00Z" });
    const records = [...library.records, third];
    const usage = gearUsage({ diveIds: [records[0]!.id, third.id, "gone"] }, records);
    expect(usage.dives.map((dive) => dive.id)).toEqual([records[0]!.id, third.id]);
    expect(usage.totalSeconds).toBe(records[0]!.sidecar.dive.durationSeconds + third.sidecar.dive.durationSeconds);
  });
});
