export function FullScreenLoading() {
  return (
    <div className="flex h-screen items-center justify-center text-slate-500 dark:text-slate-400">Loading...</div>
  );
}
