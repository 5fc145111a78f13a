// The preview preparation as the app runs it: the media commands, and thumbnails drawn by the web view.

import { videoAddress } from "./mediaSources";
import { assetUrl, cacheLogMediaPreview, loadLogMedia, pickLogMedia, previewLogMedia, readLogMediaRange } from "./mediaCommands";
import type { PreviewSteps } from "./mediaPreviews";
import { photoThumbnail, placeholderJpeg, videoThumbnail } from "./thumbnails";

export const appPreviewSteps: PreviewSteps = {
  pick: pickLogMedia,
  load: loadLogMedia,
  preview: previewLogMedia,
  readRange: readLogMediaRange,
  cache: cacheLogMediaPreview,
  photo: (preview) => photoThumbnail(assetUrl(preview.path)),
  async video(preview, media, read) {
    let address;
    try {
      address = await videoAddress(preview, media.mime, read);
    } catch {
      return placeholderJpeg; // a video that cannot be loaded still gets a poster
    }
    try {
      return await videoThumbnail(address.url);
    } finally {
      address.release();
    }
  },
  now: () => Date.now(),
};
