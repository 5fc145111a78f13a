// The one in-page question about unsaved changes: modal, "Stay here" focused first, Escape answers as
// "Stay here". useQuestion keeps at most one question open; a second one asked meanwhile stays answered no.

import { useCallback, useEffect, useRef, useState } from "react";

export interface QuestionDialogProps {
  message: string;
  onAnswer(leave: boolean): void;
}

export function QuestionDialog({ message, onAnswer }: QuestionDialogProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const stay = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const element = dialog.current;
    if (!element) return;
    if (typeof element.showModal === "function" && !element.open) element.showModal();
    else element.setAttribute("open", "");
    stay.current?.focus();
  }, []);

  return (
    <dialog
      ref={dialog}
      className="question-dialog"
      aria-labelledby="question-dialog-heading"
      // Escape closes a modal dialog by itself; here it is an answer, and the answer removes the dialog.
      onCancel={(event) => {
        event.preventDefault();
        onAnswer(false);
      }}
      onKeyDown={(event) => {
        if (event.key !== "Escape") return;
        event.preventDefault();
        onAnswer(false);
      }}
    >
      <h2 id="question-dialog-heading">Unsaved changes</h2>
      <p>{message}</p>
      <div className="row">
        <button type="button" ref={stay} onClick={() => onAnswer(false)}>
          Stay here
        </button>
        <button type="button" className="primary" onClick={() => onAnswer(true)}>
          Leave without saving
        </button>
      </div>
    </dialog>
  );
}

interface OpenQuestion {
  message: string;
  answer(leave: boolean): void;
}

/** The open question (or null) and ask(message), which resolves to the diver's answer. */
export function useQuestion(): { question: OpenQuestion | null; ask(message: string): Promise<boolean> } {
  const [question, setQuestion] = useState<OpenQuestion | null>(null);
  const open = useRef(false);
  const ask = useCallback((message: string) => {
    if (open.current) return Promise.resolve(false);
    open.current = true;
    return new Promise<boolean>((resolve) => {
      let answered = false; // Escape may arrive both as a key and as the dialog's cancel
      setQuestion({
        message,
        answer(leave) {
          if (answered) return;
          answered = true;
          open.current = false;
          setQuestion(null);
          resolve(leave);
        },
      });
    });
  }, []);
  return { question, ask };
}
