// The title and text blocks of a story document, as both the content editor and the draft editors edit them.

import type { StoryData, TextBlock } from "./workingCopy";

export interface TextBlocksProps {
  data: StoryData;
  disabled: boolean;
  onChange(data: StoryData): void;
}

export function textBlock(): TextBlock {
  return { id: crypto.randomUUID(), type: "text", style: "paragraph", content: "" };
}

export function TextBlocks({ data, disabled, onChange }: TextBlocksProps) {
  const blocks = data.blocks ?? [];
  const setBlock = (index: number, content: string) =>
    onChange({ ...data, blocks: blocks.map((block, at) => (at === index ? { ...block, content } : block)) });
  return (
    <div className="text-blocks">
      <label>
        Title
        <input type="text" value={data.title ?? ""} disabled={disabled} onChange={(event) => onChange({ ...data, title: event.target.value })} />
      </label>
      {blocks.map((block, index) =>
        block.type === "text" ? (
          <label key={block.id}>
            Text
            <textarea value={block.content ?? ""} disabled={disabled} rows={4} onChange={(event) => setBlock(index, event.target.value)} />
          </label>
        ) : (
          <p key={block.id} className="text-block-other">{`A ${block.type} block`}</p>
        ),
      )}
      <button type="button" className="text-button" disabled={disabled} onClick={() => onChange({ ...data, blocks: [...blocks, textBlock()] })}>
        Add text block
      </button>
    </div>
  );
}
