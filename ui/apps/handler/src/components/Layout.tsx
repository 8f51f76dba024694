import {
  Bug,
  ChevronsLeft,
  ChevronsRight,
  DollarSign,
  FileText,
  GraduationCap,
  LayoutDashboard,
  LogOut,
  MapPin,
  Scale,
  Settings,
  Users,
  type LucideIcon,
} from "lucide-react";
import { useState } from "react";
import { Link, Outlet, useLocation, useNavigate } from "react-router";
import { useAuth } from "../context/AuthContext";
import { useUpdater } from "../context/UpdaterContext";
import { useEnabledResources, useFundraisingEnabled, useResourceOrder } from "../lib/features";
import { visibleTabs } from "../lib/resourceTray";
import { isEntryActive, navEntries, userBlockLines } from "../lib/roles";
import { LOGIN_PATH, type MenuRouteId } from "../lib/routes";
import { BugReportModal } from "../screens/bug-report/BugReportModal";
import { AppLogo } from "./AppLogo";
import { ResourceTray } from "./resources/ResourceTray";
import { StoredFileNotice } from "./StoredFileNotice";
import { ThemeToggle } from "./ThemeToggle";

const icons: Record<MenuRouteId, LucideIcon> = {
  dashboard: LayoutDashboard,
  deployments: Users,
  training: GraduationCap,
  trainingSites: MapPin,
  reports: FileText,
  offenses: Scale,
  fundraising: DollarSign,
  settings: Settings,
};

const menuButton =
  "flex w-full items-center gap-3 rounded-lg px-3 py-2 text-sm text-slate-700 hover:bg-slate-100 " +
  "dark:text-slate-300 dark:hover:bg-slate-800";

// appName names the program the frame belongs to; only the handler program exists today.
export function Layout({ appName }: { appName: "handler" }) {
  const { user, isFundraiser, logout } = useAuth();
  const { available } = useUpdater();
  const fundraisingOn = useFundraisingEnabled();
  // The tray's round button sits in a strip of its own at the right, so it never covers the screen's controls.
  const trayTabs = visibleTabs(useResourceOrder(), useEnabledResources());
  const trayShown = user !== null && !isFundraiser && trayTabs.length > 0;
  const location = useLocation();
  const navigate = useNavigate();
  const [expanded, setExpanded] = useState(true);
  const [bugOpen, setBugOpen] = useState(false);

  const entries = navEntries(isFundraiser, fundraisingOn);

  const onLogout = async () => {
    await logout();
    navigate(LOGIN_PATH);
  };

  return (
    <div className="flex h-screen bg-slate-50 text-slate-900 dark:bg-slate-950 dark:text-slate-100" data-app={appName}>
      <aside
        data-testid="side-menu"
        className={
          "flex shrink-0 flex-col border-r border-slate-200 bg-white dark:border-slate-800 dark:bg-slate-900 " +
          (expanded ? "w-64" : "w-16")
        }
      >
        <div className="flex items-center gap-3 px-3 py-4">
          <AppLogo />
          {expanded && <span className="flex-1 text-lg font-bold">K9 Halvern</span>}
          {expanded ? (
            <button type="button" aria-label="Collapse menu" className="rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-800" onClick={() => setExpanded(false)}>
              <ChevronsLeft size={18} />
            </button>
          ) : null}
        </div>
        {!expanded && (
          <button type="button" aria-label="Expand menu" className="mx-3 mb-2 rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-800" onClick={() => setExpanded(true)}>
            <ChevronsRight size={18} />
          </button>
        )}

        <nav className="flex-1 space-y-1 overflow-y-auto px-2" aria-label="Main menu">
          {entries.map((entry) => {
            const Icon = icons[entry.id];
            const active = isEntryActive(entry.path, location.pathname);
            return (
              <Link
                key={entry.path}
                to={entry.path}
                title={expanded ? undefined : entry.label}
                aria-label={expanded ? undefined : entry.label}
                aria-current={active ? "page" : undefined}
                className={
                  "relative flex items-center gap-3 rounded-lg px-3 py-2 text-sm font-medium " +
                  (active
                    ? "bg-blue-600 text-white"
                    : "text-slate-700 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800")
                }
              >
                <Icon size={18} />
                {expanded && <span>{entry.label}</span>}
                {entry.id === "settings" && available && (
                  <span title="Update available" className="absolute right-2 top-2 h-2 w-2 animate-pulse rounded-full bg-amber-400" />
                )}
              </Link>
            );
          })}
        </nav>

        <div className="space-y-1 border-t border-slate-200 px-2 py-3 dark:border-slate-800">
          <button type="button" className={menuButton} onClick={() => setBugOpen(true)} title={expanded ? undefined : "Report a Bug"} aria-label={expanded ? undefined : "Report a Bug"}>
            <Bug size={18} />
            {expanded && <span>Report a Bug</span>}
          </button>
          {expanded && user && (
            <div className="px-3 py-2" data-testid="user-block">
              <div className="text-sm font-semibold">{user.full_name}</div>
              {userBlockLines(user).map((line) => (
                <div key={line} className="text-xs text-slate-500 dark:text-slate-400">
                  {line}
                </div>
              ))}
            </div>
          )}
          {expanded && <ThemeToggle />}
          <button type="button" className={menuButton} onClick={onLogout} title={expanded ? undefined : "Logout"} aria-label={expanded ? undefined : "Logout"}>
            <LogOut size={18} />
            {expanded && <span>Logout</span>}
          </button>
        </div>
      </aside>

      <main className={"flex-1 overflow-y-auto" + (trayShown ? " pr-16" : "")} data-testid="content">
        <Outlet />
      </main>

      {user && !isFundraiser && <ResourceTray />}
      <BugReportModal open={bugOpen} onClose={() => setBugOpen(false)} />
      <StoredFileNotice />
    </div>
  );
}
