// The footer: the app's name and version, the legal pages of the account service and where the library lives.
// Inside the desktop shell a legal link opens the system browser; a failure goes to the frame's banner.

import { openCloudPage } from "../account/cloudPages";
import { failureText } from "../errors";
import { native } from "../invoke";

// Build settings; the native side opens only https addresses.
const legalPages = [
  { label: "Privacy", url: import.meta.env.VITE_PRIVACY_URL ?? "https://quorvel.app/privacy" },
  { label: "Terms", url: import.meta.env.VITE_TERMS_URL ?? "https://quorvel.app/terms" },
] as const;

export interface FooterProps {
  label: string;
  onError(text: string): void;
}

export function Footer({ label, onError }: FooterProps) {
  const open = (event: React.MouseEvent, url: string) => {
    if (!native) return;
    event.preventDefault();
    openCloudPage(url).catch((reason) => onError(failureText(reason)));
  };
  return (
    <footer className="app-footer">
      <span>{label}</span>
      <nav aria-label="Legal">
        {legalPages.map(({ label: page, url }) => (
          <a key={page} href={url} target="_blank" rel="noopener noreferrer" title={`${page} (opens in your browser)`}
            onClick={(event) => open(event, url)}>
            {page}
          </a>
        ))}
      </nav>
      <span>Private local library · {native ? "Native desktop" : "Browser preview"}</span>
    </footer>
  );
}
