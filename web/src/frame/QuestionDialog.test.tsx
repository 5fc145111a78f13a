// The unsaved-changes question: its texts and buttons, the focus, Escape, and one question at a time.

import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { QuestionDialog, useQuestion } from "./QuestionDialog";

describe("the question dialog", () => {
  it("asks under \"Unsaved changes\" with \"Stay here\" focused first and \"Leave without saving\" as the primary button", () => {
    render(<QuestionDialog message="Leave without saving your changes?" onAnswer={() => {}} />);
    const dialog = screen.getByRole("dialog", { name: "Unsaved changes" });
    expect(dialog.querySelector("p")?.textContent).toBe("Leave without saving your changes?");
    const buttons = [...dialog.querySelectorAll("button")];
    expect(buttons.map((button) => button.textContent)).toEqual(["Stay here", "Leave without saving"]);
    expect(document.activeElement).toBe(buttons[0]);
    expect(buttons[1]!.className).toBe("primary");
  });

  it.each([
    ["Stay here", false], ["Leave without saving", true],
  ])("\"%s\" answers %s", (label, answer) => {
    const onAnswer = vi.fn();
    render(<QuestionDialog message="?" onAnswer={onAnswer} />);
    fireEvent.click(screen.getByText(label));
    expect(onAnswer).toHaveBeenCalledWith(answer);
  });

  it("answers Escape as \"Stay here\" instead of closing by itself", () => {
    const onAnswer = vi.fn();
    render(<QuestionDialog message="?" onAnswer={onAnswer} />);
    const dialog = screen.getByRole("dialog");
    fireEvent.keyDown(dialog, { key: "Escape" });
    const cancel = new Event("cancel", { cancelable: true });
    dialog.dispatchEvent(cancel);
    expect(onAnswer.mock.calls).toEqual([[false], [false]]);
    expect(cancel.defaultPrevented).toBe(true);
  });
});

describe("asking", () => {
  it("keeps one question open at a time and removes it once answered", async () => {
    const { result } = renderHook(() => useQuestion());
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      first = result.current.ask("One?");
      second = result.current.ask("Two?");
    });
    expect(await second).toBe(false);
    expect(result.current.question?.message).toBe("One?");
    act(() => result.current.question!.answer(true));
    expect(await first).toBe(true);
    expect(result.current.question).toBeNull();
  });
});
