import { render } from "preact";
import { windowBridge } from "./core/bridge";
import { InspectorView } from "./app/InspectorView";
import "./theme.css";

const root = document.getElementById("root");
if (root) render(<InspectorView bridge={windowBridge()} />, root);
