import { Puzzle } from "lucide-react";
import { CollapsibleSection } from "../../components/CollapsibleSection";
import { Switch } from "../../components/Switch";
import { card, mutedText } from "../../components/ui";
import { setFundraisingEnabled, useFundraisingEnabled } from "../../lib/features";

export function ModulesSection() {
  const fundraisingOn = useFundraisingEnabled();
  return (
    <CollapsibleSection icon={<Puzzle size={20} />} title="Optional Modules" subtitle="Turn off features your agency doesn't use to remove them from the side menu.">
      <div className={card + " flex items-start gap-3"}>
        <div className="flex-1">
          <div className="font-semibold">Fundraising</div>
          <p className={mutedText}>
            Track fundraisers, donors, costs, and donations. When off, the Fundraising tab is hidden from the side menu.
          </p>
        </div>
        <Switch label="Fundraising" checked={fundraisingOn} onCheckedChange={setFundraisingEnabled} />
      </div>
    </CollapsibleSection>
  );
}
