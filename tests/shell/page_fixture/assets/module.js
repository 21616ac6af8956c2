export const marker = "module imports resolve";
