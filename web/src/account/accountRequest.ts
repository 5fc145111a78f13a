// One account request, carrying the library scope the front end holds, as every account request does.

import { invoke } from "../invoke";
import { heldRevision } from "../library/api";

export function accountRequest(request: Record<string, unknown>): Promise<unknown> {
  const scope = heldRevision();
  return invoke("account_request", { request, ...(scope === null ? {} : { libraryScope: scope }) });
}
