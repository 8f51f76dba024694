import { createRoot } from "react-dom/client";
import { AppRoot } from "./App";
import "./index.css";

// The program opens its page as /index.html; the routes know it as "/".
if (window.location.pathname === "/index.html") {
  window.history.replaceState(null, "", "/" + window.location.search + window.location.hash);
}

createRoot(document.getElementById("root")!).render(<AppRoot />);
