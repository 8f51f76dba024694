// A month picker: the month and the year as two lists, with a step back and
// a step forward. Its value is a YYYY-MM text.
import { ChevronLeft, ChevronRight } from "lucide-react";
import { monthParts, monthText, shiftMonth } from "../lib/months";

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const field =
  "rounded-lg border border-slate-300 bg-white px-2 py-1.5 text-sm text-slate-900 dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100";
const step = "rounded-lg p-1.5 text-slate-600 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800";

export function MonthPicker({ value, onChange, label = "Month" }: { value: string; onChange: (month: string) => void; label?: string }) {
  const parts = monthParts(value) ?? { year: new Date().getFullYear(), month: new Date().getMonth() + 1 };
  const thisYear = new Date().getFullYear();
  const first = Math.min(thisYear - 10, parts.year);
  const last = Math.max(thisYear + 1, parts.year);
  const years = Array.from({ length: last - first + 1 }, (_, i) => last - i);
  return (
    <div className="flex items-center gap-1" role="group" aria-label={label} data-testid="month-picker">
      <button type="button" className={step} aria-label="Previous month" onClick={() => onChange(shiftMonth(value, -1))}>
        <ChevronLeft size={16} />
      </button>
      <select aria-label={label + " of the year"} className={field} value={parts.month} onChange={(e) => onChange(monthText(parts.year, Number(e.target.value)))}>
        {MONTHS.map((name, i) => (
          <option key={name} value={i + 1}>{name}</option>
        ))}
      </select>
      <select aria-label="Year" className={field} value={parts.year} onChange={(e) => onChange(monthText(Number(e.target.value), parts.month))}>
        {years.map((y) => (
          <option key={y} value={y}>{y}</option>
        ))}
      </select>
      <button type="button" className={step} aria-label="Next month" onClick={() => onChange(shiftMonth(value, 1))}>
        <ChevronRight size={16} />
      </button>
    </div>
  );
}
