import { createRoot } from "react-dom/client";
import { AppRoot } from "./App";
import "./index.css";

createRoot(document.getElementById("root")!).render(<AppRoot />);
