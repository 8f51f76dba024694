import { lazy, Suspense, useEffect, useState, type ReactElement } from "react";
import { BrowserRouter, Route, Routes } from "react-router";
import { authApi } from "./api/users";
import { FullScreenLoading } from "./components/FullScreenLoading";
import { Layout } from "./components/Layout";
import { RouteGuard } from "./components/RouteGuard";
import { AuthProvider } from "./context/AuthContext";
import { ThemeProvider } from "./context/ThemeContext";
import { UpdaterProvider } from "./context/UpdaterContext";
import { appRoutes, childPath, LOGIN_PATH, type RouteId } from "./lib/routes";
import { DiagnosticsPage } from "./screens/diagnostics/DiagnosticsPage";
import { FirstRunSetup } from "./screens/first-run/FirstRunSetup";
import { FundraiserDashboard } from "./screens/fundraising/FundraiserDashboard";
import { FundraisingScreen } from "./screens/fundraising/FundraisingScreen";
import { LoginScreen } from "./screens/login/LoginScreen";
import { ScreenPlaceholder } from "./screens/placeholder/ScreenPlaceholder";
import { SettingsScreen } from "./screens/settings/SettingsScreen";

// The training and reference screens load when first shown, so the page's
// first script stays small. So do the screens that draw charts: the chart
// library comes with them, not with the sign-in screen.
const DashboardScreen = lazy(() => import("./screens/dashboard/DashboardScreen").then((m) => ({ default: m.DashboardScreen })));
const TeamStatsScreen = lazy(() => import("./screens/team-stats/TeamStatsScreen").then((m) => ({ default: m.TeamStatsScreen })));
const TeamDetailScreen = lazy(() => import("./screens/team-detail/TeamDetailScreen").then((m) => ({ default: m.TeamDetailScreen })));
const TrainingScreen = lazy(() => import("./screens/training/TrainingScreen").then((m) => ({ default: m.TrainingScreen })));
const K9TrainingScreen = lazy(() => import("./screens/training/TrainingScreen").then((m) => ({ default: m.K9TrainingScreen })));
const TrainingSitesScreen = lazy(() => import("./screens/training-sites/TrainingSitesScreen").then((m) => ({ default: m.TrainingSitesScreen })));
const ReportsScreen = lazy(() => import("./screens/reports/ReportsScreen").then((m) => ({ default: m.ReportsScreen })));
const OffenseReferenceScreen = lazy(() => import("./screens/offenses/OffenseReferenceScreen").then((m) => ({ default: m.OffenseReferenceScreen })));

// The screen of each route of the route table; routes without one show a placeholder under their title.
const screens: Partial<Record<RouteId, ReactElement>> = {
  dashboard: <DashboardScreen />,
  deployments: <TeamStatsScreen />,
  team: <TeamDetailScreen />,
  settings: <SettingsScreen />,
  diagnostics: <DiagnosticsPage />,
  fundraising: <FundraisingScreen />,
  fundraiser: <FundraiserDashboard />,
  training: <TrainingScreen />,
  k9Training: <K9TrainingScreen />,
  trainingSites: <TrainingSitesScreen />,
  offenses: <OffenseReferenceScreen />,
  reports: <ReportsScreen />,
};

export function AppRoutes() {
  return (
    <Routes>
      <Route path={LOGIN_PATH} element={<LoginScreen />} />
      <Route
        path="/"
        element={
          <RouteGuard>
            <Layout appName="handler" />
          </RouteGuard>
        }
      >
        {appRoutes.map((route) => {
          const screen = screens[route.id];
          const element = screen ? <Suspense fallback={<FullScreenLoading />}>{screen}</Suspense> : <ScreenPlaceholder title={route.title} />;
          const path = childPath(route.path);
          return path === undefined ? (
            <Route key={route.id} index element={element} />
          ) : (
            <Route key={route.id} path={path} element={element} />
          );
        })}
      </Route>
    </Routes>
  );
}

export function AppRoot() {
  const [firstRun, setFirstRun] = useState<boolean | null>(null);

  useEffect(() => {
    authApi.checkIfFirstRun().then(
      (answer) => setFirstRun(answer === true),
      () => setFirstRun(false),
    );
  }, []);

  if (firstRun === null) return <FullScreenLoading />;
  if (firstRun) {
    return (
      <ThemeProvider>
        <FirstRunSetup onComplete={() => setFirstRun(false)} />
      </ThemeProvider>
    );
  }
  return (
    <ThemeProvider>
      <AuthProvider>
        <UpdaterProvider>
          <BrowserRouter>
            <AppRoutes />
          </BrowserRouter>
        </UpdaterProvider>
      </AuthProvider>
    </ThemeProvider>
  );
}
