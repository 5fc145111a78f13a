// Opens a public web page of the account service in the system browser, through the native side.

import { invoke } from "../invoke";

const invalidAddress = "This story has no valid public address.";
const browserFailed = "Could not open your browser. Please retry.";

function isPublicHttps(url: string): boolean {
  try {
    return new URL(url).protocol === "https:";
  } catch {
    return false;
  }
}

/** Sends `open_cloud_url`; rejects with the native sentence, or a sentence of its own. */
export async function openCloudPage(url: string): Promise<void> {
  if (!isPublicHttps(url)) throw new Error(invalidAddress);
  try {
    await invoke("open_cloud_url", { url });
  } catch (reason) {
    throw new Error(typeof reason === "string" ? reason : browserFailed);
  }
}
