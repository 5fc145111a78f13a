// @vitest-environment node
import { describe, expect, it } from "vitest";
import cases from "../../../../tests/fixtures/annotation-cases.json";
import shared from "../../../../tests/fixtures/annotation-text.json";
import { checkAnnotations, normalizeBuddies, normalizeTags, suggestedTags } from "./annotations";
import { outcome } from "./fixtures/edit";

const uuid = "3f2b6c1e-8a4d-4c2b-9e1f-0a1b2c3d4e5f";
const sentence = (value: unknown) => outcome(() => checkAnnotations(value)).replace(/^Error: /, "");

describe("checkAnnotations", () => {
  it("folds tags to one", () => {
    expect(checkAnnotations({ tags: ["#Reef", " reef ", "REEF"], buddies: [] }).tags).toEqual(["reef"]);
  });

  it.each(shared.tags)("folds a tag the native side folds the same: $case", ({ input, tag }) => {
    expect(checkAnnotations({ tags: [input], buddies: [] }).tags).toEqual([tag]);
  });

  it.each(shared.sameBuddies)("counts %j and %j as one name buddy", (first, second) => {
    const buddies = [{ kind: "name", name: first }, { kind: "name", name: second }];
    expect(checkAnnotations({ tags: [], buddies }).buddies).toHaveLength(1);
  });

  it("normalizes buddies: trimmed names, keys in order, the first of repeats kept", () => {
    const buddies = [
      { invitationId: uuid, name: " Anna ", kind: "name" },
      { kind: "name", name: "ANNA" },
      { siteId: uuid.toUpperCase(), kind: "profile", name: "Anna" },
      { kind: "profile", name: "Anna B", siteId: uuid.toUpperCase() },
    ];
    const checked = checkAnnotations({ tags: [], buddies });
    expect(checked.buddies).toEqual([
      { kind: "name", name: "Anna", invitationId: uuid },
      { kind: "profile", name: "Anna", siteId: uuid.toUpperCase() },
    ]);
    expect(Object.keys(checked.buddies[0]!)).toEqual(["kind", "name", "invitationId"]);
    expect(Object.keys(checked.buddies[1]!)).toEqual(["kind", "name", "siteId"]);
  });

  it.each([
    ["not an object", ["reef"], "Invalid dive annotations."],
    ["null", null, "Invalid dive annotations."],
    ["an extra key", { tags: [], buddies: [], note: "" }, "Unsupported dive annotation."],
    ["tags missing", { buddies: [] }, "Use at most 30 dive tags."],
    ["tags as text", { tags: "reef", buddies: [] }, "Use at most 30 dive tags."],
    ["31 tags", { tags: Array.from({ length: 31 }, (_, i) => `t${i}`), buddies: [] }, "Use at most 30 dive tags."],
    ["a tag that is a number", { tags: [3], buddies: [] }, "Dive tags must be text."],
    ["a tag of only hash signs", { tags: [" ## "], buddies: [] }, "Keep each dive tag between 1 and 40 characters."],
    ["a tag of 41 characters", { tags: ["t".repeat(41)], buddies: [] }, "Keep each dive tag between 1 and 40 characters."],
    ["buddies missing", { tags: [] }, "Add at most 30 dive buddies."],
    ["31 buddies", { tags: [], buddies: Array.from({ length: 31 }, (_, i) => ({ kind: "name", name: `b${i}` })) }, "Add at most 30 dive buddies."],
    ["a buddy that is text", { tags: [], buddies: ["Anna"] }, "Invalid dive buddy."],
    ["an extra buddy field", { tags: [], buddies: [{ kind: "name", name: "Anna", email: "a@b" }] }, "Unsupported buddy field."],
    ["a blank buddy name", { tags: [], buddies: [{ kind: "name", name: "\u3000" }] }, "Add a buddy name of at most 200 characters."],
    ["a buddy name that is a number", { tags: [], buddies: [{ kind: "name", name: 7 }] }, "Add a buddy name of at most 200 characters."],
    ["a buddy name of 201 characters", { tags: [], buddies: [{ kind: "name", name: "n".repeat(201) }] }, "Add a buddy name of at most 200 characters."],
    ["an invitation that is no UUID", { tags: [], buddies: [{ kind: "name", name: "Anna", invitationId: "x" }] }, "Invalid buddy invitation."],
    ["a name buddy with a site id", { tags: [], buddies: [{ kind: "name", name: "Anna", siteId: uuid }] }, "Choose a Quorvel profile or add a name-only buddy."],
    ["a profile buddy without a site id", { tags: [], buddies: [{ kind: "profile", name: "Anna" }] }, "Choose a Quorvel profile or add a name-only buddy."],
    ["a site id without hyphens", { tags: [], buddies: [{ kind: "profile", name: "Anna", siteId: uuid.replaceAll("-", "") }] }, "Choose a Quorvel profile or add a name-only buddy."],
    ["an unknown kind", { tags: [], buddies: [{ kind: "friend", name: "Anna" }] }, "Choose a Quorvel profile or add a name-only buddy."],
  ])("refuses %s", (_case, value, message) => {
    expect(sentence(value)).toBe(message);
  });

  it("keeps a profile buddy and a name buddy of the same name", () => {
    const buddies = [{ kind: "profile", name: "Anna", siteId: uuid }, { kind: "name", name: "anna" }];
    expect(checkAnnotations({ tags: [], buddies }).buddies).toHaveLength(2);
  });

  it("offers the suggested tags already in their stored form", () => {
    expect(suggestedTags.map((tag) => checkAnnotations({ tags: [tag], buddies: [] }).tags[0])).toEqual([...suggestedTags]);
  });
});

describe("the case table the native side runs too", () => {
  const fail = (run: () => unknown) => {
    try {
      run();
      return null;
    } catch (error) {
      return (error as Error).message;
    }
  };

  it.each(cases.tags)("normalizes tags: $case", (c) => {
    if ("error" in c) expect(fail(() => normalizeTags(c.input))).toBe(c.error);
    else expect(normalizeTags(c.input)).toEqual(c.tags);
  });

  it.each(cases.buddies as { case: string; input: unknown[]; buddies?: unknown[]; error?: string }[])(
    "normalizes buddies: $case",
    (c) => {
      if (c.error) expect(fail(() => normalizeBuddies(c.input))).toBe(c.error);
      else expect(normalizeBuddies(c.input)).toEqual(c.buddies);
    },
  );
});
