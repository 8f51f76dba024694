// Shared class names, so screens look alike without a component per element.
export const card = "rounded-xl border border-slate-200 bg-white p-4 dark:border-slate-700 dark:bg-slate-800";
export const input =
  "w-full rounded-lg border border-slate-300 bg-white px-3 py-2 text-sm text-slate-900 placeholder-slate-400 " +
  "focus:border-blue-500 focus:outline-none focus:ring-2 focus:ring-blue-500/40 disabled:opacity-60 " +
  "dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100";
export const label = "mb-1 block text-sm font-medium text-slate-700 dark:text-slate-300";
export const primaryButton =
  "inline-flex items-center justify-center gap-2 rounded-lg bg-blue-600 px-4 py-2 text-sm font-semibold text-white " +
  "hover:bg-blue-500 disabled:cursor-not-allowed disabled:opacity-50";
export const secondaryButton =
  "inline-flex items-center justify-center gap-2 rounded-lg border border-slate-300 px-4 py-2 text-sm font-medium " +
  "text-slate-700 hover:bg-slate-100 disabled:cursor-not-allowed disabled:opacity-50 " +
  "dark:border-slate-600 dark:text-slate-200 dark:hover:bg-slate-700";
export const dangerButton =
  "inline-flex items-center justify-center gap-2 rounded-lg px-3 py-1.5 text-sm font-medium text-red-600 " +
  "hover:bg-red-50 disabled:opacity-50 dark:text-red-400 dark:hover:bg-red-950";
export const errorBox =
  "rounded-lg border border-red-300 bg-red-50 px-3 py-2 text-sm text-red-700 " +
  "dark:border-red-800 dark:bg-red-950 dark:text-red-300";
export const successBox =
  "rounded-lg border border-green-300 bg-green-50 px-3 py-2 text-sm text-green-700 " +
  "dark:border-green-800 dark:bg-green-950 dark:text-green-300";
export const mutedText = "text-sm text-slate-500 dark:text-slate-400";
