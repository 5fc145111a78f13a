// The screens of dive import that the frame hosts, with the props they take.

export { ComputerImport, type ComputerImportProps } from "./ComputerImport";
export { ImportPreview, type ImportPreviewProps, type PreparedImport } from "./ImportPreview";
