import { useState } from "react";
import { diagnosticsApi } from "../../api/diagnostics";
import { teamsApi } from "../../api/teams";
import { card, primaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { isDesktopShell } from "../../lib/shell";
import { describeError, lineKind, maskToken } from "./lines";

const lineColours = {
  success: "text-green-600 dark:text-green-400",
  failure: "text-red-600 dark:text-red-400",
  warning: "text-amber-600 dark:text-amber-400",
  plain: "text-slate-600 dark:text-slate-300",
};

function randomText(bytes: number): string {
  const data = crypto.getRandomValues(new Uint8Array(bytes));
  return Array.from(data, (b) => b.toString(16).padStart(2, "0")).join("");
}

export function DiagnosticsPage() {
  const { token, user } = useAuth();
  const [lines, setLines] = useState<string[]>([]);
  const [running, setRunning] = useState(false);

  const run = async () => {
    setRunning(true);
    setLines([]);
    const add = (line: string) => setLines((all) => [...all, line]);
    try {
      add("✓ Token exists: " + (token ? "Yes" : "No"));
      add("✓ User role: " + (user?.role ?? "Unknown"));
      if (!token) {
        add("✗ No token - please log in");
        return;
      }

      add("Testing database write capability...");
      try {
        add("✓ Database write test: " + (await diagnosticsApi.testDatabaseWrite()));
      } catch (error) {
        add("✗ Database write test failed: " + describeError(error));
      }

      add("Getting database information...");
      try {
        add("✓ Database info: " + (await diagnosticsApi.testDatabaseInfo()));
      } catch (error) {
        add("✗ Database info failed: " + describeError(error));
      }

      add("Testing get_teams command...");
      try {
        const teams = await teamsApi.getTeams(token);
        add("✓ get_teams succeeded - returned " + teams.length + " teams");
        if (teams.length > 0) add("First team: " + teams[0].handler_name + " / " + teams[0].k9_name);
      } catch (error) {
        add("✗ get_teams failed: " + describeError(error));
      }

      // create_team also makes the handler's account, so the test needs one:
      // a name no one else uses and a random password no one knows.
      add("Testing create_team command...");
      try {
        const team = await teamsApi.createTeam(token, {
          handler_name: "Test Handler",
          k9_name: "Test K9",
          status: "training",
          username: "diagnostics-" + randomText(6),
          password: randomText(24),
        });
        add("✓ create_team succeeded! Created team: " + team.id);
        try {
          await teamsApi.deleteTeam(token, team.id);
          add("✓ Test team deleted successfully");
        } catch (error) {
          add("⚠ Could not delete test team: " + describeError(error));
        }
      } catch (error) {
        add("✗ create_team failed: " + describeError(error));
      }

      add("Testing direct invoke...");
      try {
        // The same command with every key spelled out, status as an explicit null.
        const answer = await teamsApi.getTeams(token, null);
        add("✓ Direct invoke succeeded: " + JSON.stringify(answer));
      } catch (error) {
        add("✗ Direct invoke failed: " + describeError(error));
      }
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="mx-auto max-w-4xl space-y-6 p-8">
      <h1 className="text-2xl font-bold">System Diagnostics</h1>
      <button type="button" className={primaryButton} onClick={run} disabled={running}>
        {running ? "Running Tests..." : "Run Diagnostic Tests"}
      </button>

      <section className={card}>
        <h2 className="mb-3 font-semibold">Diagnostic Results:</h2>
        {lines.length === 0 ? (
          <p className="text-sm text-slate-500 dark:text-slate-400">Click the button above to run diagnostics</p>
        ) : (
          <ol className="space-y-1 font-mono text-sm" data-testid="diagnostic-lines">
            {lines.map((line, i) => (
              <li key={i} className={"break-all " + lineColours[lineKind(line)]}>
                {line}
              </li>
            ))}
          </ol>
        )}
      </section>

      <section className={card}>
        <h2 className="mb-3 font-semibold">Environment Info:</h2>
        <dl className="grid grid-cols-[8rem_1fr] gap-1 text-sm">
          <dt>Token:</dt>
          <dd>{maskToken(token)}</dd>
          <dt>User:</dt>
          <dd>{user?.username ?? "None"}</dd>
          <dt>Role:</dt>
          <dd>{user?.role ?? "None"}</dd>
          <dt>Desktop shell:</dt>
          <dd>{isDesktopShell() ? "Available" : "Not Available"}</dd>
        </dl>
      </section>
    </div>
  );
}
