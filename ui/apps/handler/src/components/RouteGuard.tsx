import type { ReactNode } from "react";
import { Navigate } from "react-router";
import { useAuth } from "../context/AuthContext";
import { LOGIN_PATH } from "../lib/routes";
import { FullScreenLoading } from "./FullScreenLoading";

export function RouteGuard({ children }: { children: ReactNode }) {
  const { loading, user } = useAuth();
  if (loading) return <FullScreenLoading />;
  if (!user) return <Navigate to={LOGIN_PATH} replace />;
  return <>{children}</>;
}
