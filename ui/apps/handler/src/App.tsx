import { useEffect, useState } from "react";
import { BrowserRouter, Route, Routes } from "react-router";
import { authApi } from "./api/auth";
import { FullScreenLoading } from "./components/FullScreenLoading";
import { Layout } from "./components/Layout";
import { RouteGuard } from "./components/RouteGuard";
import { AuthProvider } from "./context/AuthContext";
import { ThemeProvider } from "./context/ThemeContext";
import { UpdaterProvider } from "./context/UpdaterContext";
import { DiagnosticsPage } from "./screens/diagnostics/DiagnosticsPage";
import { FirstRunSetup } from "./screens/first-run/FirstRunSetup";
import { LoginScreen } from "./screens/login/LoginScreen";
import { ScreenPlaceholder } from "./screens/placeholder/ScreenPlaceholder";
import { SettingsScreen } from "./screens/settings/SettingsScreen";

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/login" element={<LoginScreen />} />
      <Route
        path="/"
        element={
          <RouteGuard>
            <Layout appName="handler" />
          </RouteGuard>
        }
      >
        <Route index element={<ScreenPlaceholder title="Dashboard" />} />
        <Route path="deployments" element={<ScreenPlaceholder title="Team Stats" />} />
        <Route path="training" element={<ScreenPlaceholder title="Training" />} />
        <Route path="k9-training" element={<ScreenPlaceholder title="K9 Training Log" />} />
        <Route path="training-sites" element={<ScreenPlaceholder title="Training Sites" />} />
        <Route path="reports" element={<ScreenPlaceholder title="Reports" />} />
        <Route path="offenses" element={<ScreenPlaceholder title="Offense Reference" />} />
        <Route path="fundraising" element={<ScreenPlaceholder title="Fundraising" />} />
        <Route path="fundraising/:fundraiserId" element={<ScreenPlaceholder title="Fundraiser" />} />
        <Route path="team/:teamId" element={<ScreenPlaceholder title="Team" />} />
        <Route path="settings" element={<SettingsScreen />} />
        <Route path="diagnostics" element={<DiagnosticsPage />} />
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
