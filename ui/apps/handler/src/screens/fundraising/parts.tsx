// Pieces the fundraising screens share: badges, and the dialog frame and
// labelled fields of every screen.
import type { ReactNode } from "react";
import type { Tone } from "./fundraising";

const toneClass: Record<Tone, string> = {
  muted: "bg-slate-200 text-slate-600 dark:bg-slate-700 dark:text-slate-300",
  success: "bg-green-100 text-green-700 dark:bg-green-900 dark:text-green-200",
  warning: "bg-amber-100 text-amber-800 dark:bg-amber-900 dark:text-amber-200",
  primary: "bg-blue-100 text-blue-700 dark:bg-blue-900 dark:text-blue-200",
  neutral: "bg-slate-100 text-slate-700 dark:bg-slate-800 dark:text-slate-300",
};

export function Badge({ tone, children }: { tone: Tone; children: ReactNode }) {
  return <span className={`rounded-full px-2 py-0.5 text-xs font-semibold ${toneClass[tone]}`}>{children}</span>;
}

export { DialogFrame, Field } from "../../components/dialog";
