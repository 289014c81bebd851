import { render } from "preact";
import { windowBridge } from "./bridge";
import { InspectorView } from "./components/InspectorView";
import "./theme.css";

const root = document.getElementById("root");
if (root) render(<InspectorView bridge={windowBridge()} />, root);
