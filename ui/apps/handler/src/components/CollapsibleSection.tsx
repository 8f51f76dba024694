import * as Collapsible from "@radix-ui/react-collapsible";
import { ChevronDown } from "lucide-react";
import { useState, type ReactNode } from "react";

interface Props {
  icon: ReactNode;
  title: string;
  subtitle?: ReactNode;
  children: ReactNode;
}

/** A settings block: closed when the screen opens; the header toggles it. */
export function CollapsibleSection({ icon, title, subtitle, children }: Props) {
  const [open, setOpen] = useState(false);
  return (
    <Collapsible.Root
      open={open}
      onOpenChange={setOpen}
      className="rounded-xl border border-slate-200 bg-white dark:border-slate-700 dark:bg-slate-800"
    >
      <Collapsible.Trigger className="flex w-full items-center gap-3 px-5 py-4 text-left">
        <span className="text-blue-600 dark:text-blue-400">{icon}</span>
        <span className="flex-1">
          <span className="block font-semibold text-slate-900 dark:text-slate-100">{title}</span>
          {subtitle && <span className="block text-sm text-slate-500 dark:text-slate-400">{subtitle}</span>}
        </span>
        <ChevronDown size={18} className={"transition-transform " + (open ? "rotate-180" : "")} />
      </Collapsible.Trigger>
      <Collapsible.Content className="space-y-4 border-t border-slate-200 px-5 py-4 dark:border-slate-700">
        {children}
      </Collapsible.Content>
    </Collapsible.Root>
  );
}
