// The drawing of a laid-out chart. Pure: the same layout and cursor always give the same markup, so the
// section can hand it a memoised layout and only the cursor group changes while the pointer moves.

import { useId, type PointerEvent } from "react";
import { chartFontSize, chartPanels, readableFill } from "./chartText";
import type { Look } from "./layers";
import { type ChartLayout, type CursorMarks, emptyChartText } from "./layout";

export const chartLabel = "Dive recording. Use the timeline slider to inspect recorded samples.";

interface ChartSvgProps {
  layout: ChartLayout;
  look: Look;
  cursor: CursorMarks | null;
  onPointer?(x: number, click: boolean): void;
}

function svgX(event: PointerEvent<SVGSVGElement>, width: number): number {
  const box = event.currentTarget.getBoundingClientRect();
  return box.width > 0 ? ((event.clientX - box.left) / box.width) * width : 0;
}

export function ChartSvg({ layout, look, cursor, onPointer }: ChartSvgProps) {
  const clipId = useId();
  const { width, height, plotLeft, plotRight, valueLabelX } = layout;
  // Every label takes the panel's text colour; the SVG's own default (black) would vanish on the dark panel.
  const panel = chartPanels[look];
  return (
    <svg
      className="profile-chart" role="img" aria-label={chartLabel} viewBox={`0 0 ${width} ${height}`} width="100%" fontSize={chartFontSize}
      onPointerMove={onPointer && ((event) => onPointer(svgX(event, width), false))}
      onClick={onPointer && ((event) => onPointer(svgX(event as unknown as PointerEvent<SVGSVGElement>, width), true))}
    >
      <rect className="profile-chart-panel" x={0} y={0} width={width} height={height} fill={panel.background} />
      <defs>
        <clipPath id={clipId}><rect x={plotLeft} y={0} width={plotRight - plotLeft} height={height - 25} /></clipPath>
      </defs>
      {layout.timeGrid.map((line, k) => (
        <g key={`t${k}`}>
          <line x1={line.x} x2={line.x} y1={23} y2={height - 27} stroke="#ddd5c5" />
          <text x={line.x} y={height - 9} textAnchor="middle" fill={panel.text}>{line.label}</text>
        </g>
      ))}
      {layout.axes.map((axis) => (
        <g key={axis.title}>
          <text x={axis.x} y={axis.y} fill={readableFill(axis.color, look)}>{axis.title}</text>
          {axis.values.map((value, k) => (
            <g key={k}>
              <line x1={plotLeft} x2={plotRight} y1={value.y} y2={value.y} stroke="#d9d1c0" />
              <text x={valueLabelX} y={value.y} textAnchor="end" fill={panel.text}>{value.label}</text>
            </g>
          ))}
        </g>
      ))}
      <g clipPath={`url(#${clipId})`}>
        {layout.lines.map((line) => (
          <path
            key={line.column} d={line.path} fill="none" stroke={line.color} strokeWidth={2}
            strokeDasharray={line.stepped ? "6 3" : undefined}
          />
        ))}
      </g>
      {layout.events.map((event, k) => (
        <g key={`e${k}`}>
          <line x1={event.x} x2={event.x} y1={22} y2={height - 27} stroke="#ab9775" strokeDasharray="2 5" />
          <circle cx={event.x} cy={22} r={3} fill="#a18553"><title>{event.title}</title></circle>
        </g>
      ))}
      {cursor && (
        <g className="profile-cursor">
          <line x1={cursor.x} x2={cursor.x} y1={20} y2={height - 27} stroke="#5d5a4e" strokeDasharray="3 4" />
          {cursor.dots.map((dot, k) => <circle key={k} cx={dot.x} cy={dot.y} r={4} fill={dot.color} stroke="#fff9ed" />)}
        </g>
      )}
      {layout.visible.length === 0 && <text x={width / 2} y={65} textAnchor="middle" fill={panel.text}>{emptyChartText}</text>}
    </svg>
  );
}
