// What every map draws with: the map library itself and the dive markers built on it. It is a file of its
// own that the page reads the first time a map shows (mapLibrary.ts): the library is a sixth of the page's
// script, and the frame, the journal's heading and the logbook need none of it.

import L from "leaflet";

export { L };
export { diveMarkerIcon } from "./markerIcon";
export { drawDives, fitToDives } from "../library/diveMap/markerLayer";
