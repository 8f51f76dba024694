// Stands in the frame for a screen that has not been built yet.
export function ScreenPlaceholder({ title }: { title: string }) {
  return (
    <div className="p-8">
      <h1 className="text-2xl font-bold">{title}</h1>
    </div>
  );
}
