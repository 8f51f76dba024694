import { Moon, Sun } from "lucide-react";
import { useTheme } from "../context/ThemeContext";

export function ThemeToggle() {
  const { theme, toggleTheme } = useTheme();
  const dark = theme === "dark";
  return (
    <button
      type="button"
      aria-label="Toggle theme"
      title={`Current: ${theme} mode - Click to switch`}
      onClick={toggleTheme}
      className="flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left text-sm hover:bg-slate-100 dark:hover:bg-slate-800"
    >
      {dark ? <Moon size={16} /> : <Sun size={16} />}
      <span>
        <span className="block font-medium">{dark ? "Dark" : "Light"} Mode</span>
        <span className="block text-xs text-slate-500 dark:text-slate-400">{dark ? "🌙 Active" : "☀️ Active"}</span>
      </span>
    </button>
  );
}
