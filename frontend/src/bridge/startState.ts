// Imported by the page's entry before the modules of its view: the service
// answers GetState while they are evaluated and the view is first drawn.
import { requestStateEarly } from "./service";

requestStateEarly();
