import type { ReactNode } from "react";
import { Navigate, useLocation } from "react-router";
import { useAuth } from "../context/AuthContext";
import { fundraiserRedirect } from "../lib/roles";
import { LOGIN_PATH } from "../lib/routes";
import { FullScreenLoading } from "./FullScreenLoading";

export function RouteGuard({ children }: { children: ReactNode }) {
  const { loading, user, isFundraiser } = useAuth();
  const { pathname } = useLocation();
  if (loading) return <FullScreenLoading />;
  if (!user) return <Navigate to={LOGIN_PATH} replace />;
  // A fundraiser's menu holds Fundraising alone, and so do the routes they reach.
  const elsewhere = isFundraiser ? fundraiserRedirect(pathname) : null;
  if (elsewhere) return <Navigate to={elsewhere} replace />;
  return <>{children}</>;
}
