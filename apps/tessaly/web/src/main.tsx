import { windowBridge } from "./core/bridge";
import { mountInspector } from "./startup/mountInspector";
import "./theme.css";

const root = document.getElementById("root");
if (root) mountInspector(root, windowBridge());
