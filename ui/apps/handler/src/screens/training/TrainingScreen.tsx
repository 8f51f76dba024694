// "Training & Compliance": the K9 training logs, handler training (still to
// come) and the annual certifications, one tab each.
import { useState } from "react";
import { mutedText } from "../../components/ui";
import { AnnualCertificationsTab } from "./AnnualCertificationsTab";
import { K9LogsPanel } from "./K9LogsPanel";

type Tab = "k9-training" | "handler-training" | "annual-certs";

const TABS: [Tab, string][] = [
  ["k9-training", "K9 Training Logs"],
  ["handler-training", "Handler Training"],
  ["annual-certs", "Annual Certifications"],
];

export function TrainingScreen() {
  const [tab, setTab] = useState<Tab>("k9-training");
  return (
    <div className="mx-auto max-w-7xl space-y-6 p-8">
      <div>
        <h1 className="text-2xl font-bold">Training &amp; Compliance</h1>
        <p className={mutedText}>K9 training logs and handler professional development</p>
      </div>
      <div role="tablist" className="flex gap-1 border-b border-slate-200 dark:border-slate-700">
        {TABS.map(([id, text]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            className={`-mb-px border-b-2 px-4 py-2 text-sm font-medium ${
              tab === id ? "border-blue-600 text-blue-600 dark:text-blue-400" : "border-transparent text-slate-500 hover:text-slate-700 dark:text-slate-400"
            }`}
          >
            {text}
          </button>
        ))}
      </div>
      {tab === "k9-training" && <K9LogsPanel compliance loadFailure="Failed to load K9 training data:" />}
      {tab === "handler-training" && (
        <div className="py-16 text-center">
          <p className="text-lg font-semibold">Handler Training Coming Soon</p>
          <p className={mutedText}>Track handler certifications, courses, and professional development</p>
        </div>
      )}
      {tab === "annual-certs" && <AnnualCertificationsTab />}
    </div>
  );
}

export function K9TrainingScreen() {
  return (
    <div className="mx-auto max-w-7xl p-8">
      <K9LogsPanel compliance={false} loadFailure="Failed to load training data:" />
    </div>
  );
}
