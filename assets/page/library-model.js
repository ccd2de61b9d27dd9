// The library's model, without the document: search keys, filtering, the
// sorts and the rows a virtual list renders (the queue a started track plays
// on through is the page's own, in bar.js). One global, so that nothing else
// of it meets the page's other names.
const libraryModel=(()=>{
  // Case and accents ignored: "Café" and "CAFE" both read "cafe".
  const fold=s=>String(s==null?'':s).normalize('NFD').replace(/[\u0300-\u036f]/g,'').toLowerCase();
  // One string per track, made once: a keystroke then costs one indexOf per
  // word and track. The fields stand on lines of their own, so that no word
  // matches across two of them.
  const searchKey=t=>fold(t.title)+'\n'+fold(t.artist)+'\n'+fold(t.album)+'\n'+fold(t.path);
  const prepare=tracks=>tracks.map(searchKey);
  // The query's words, folded; every one must occur in a track's key.
  const words=query=>fold(query).split(/\s+/).filter(Boolean);
  // The positions of `order` (track indices, in the order shown) whose keys
  // hold every word of `query`, in one pass; an empty query keeps them all.
  function filter(order,keys,query){
    const w=words(query),n=w.length,out=[];
    if(!n)return order.slice();
    outer:for(let k=0;k<order.length;k++){
      const key=keys[order[k]];
      for(let j=0;j<n;j++)if(key.indexOf(w[j])<0)continue outer;
      out.push(order[k]);
    }
    return out;
  }
  // Ranks of a text field: equal texts share a rank, the collator's order
  // (numbers by value, case and accents aside) decides, and empty texts come
  // last. Sorting 10,000 tracks then compares numbers, not texts.
  const collator=new Intl.Collator(undefined,{numeric:true,sensitivity:'base'});
  function ranks(tracks,field){
    const texts=tracks.map(field),distinct=Array.from(new Set(texts)).sort((a,b)=>(a==='')-(b==='')||collator.compare(a,b));
    // Texts the collator holds equal ("Zed", "zed") share a rank too.
    const rank=new Map();
    distinct.forEach((s,i)=>rank.set(s,i&&!collator.compare(s,distinct[i-1])?rank.get(distinct[i-1]):i));
    return Int32Array.from(texts,s=>rank.get(s));
  }
  const text=v=>typeof v==='string'?v:'';
  // A missing number sorts after every number; a missing disc is the first.
  const num=(v,missing)=>typeof v==='number'&&Number.isFinite(v)?v:missing;
  const SORTS={
    // Album artist where there is one, so that a compilation stays together.
    artist:tracks=>{
      const artist=ranks(tracks,t=>text(t.albumartist)||text(t.artist)),album=ranks(tracks,t=>text(t.album));
      return (a,b)=>artist[a]-artist[b]||album[a]-album[b]||num(tracks[a].disc,1)-num(tracks[b].disc,1)||
        num(tracks[a].track,Infinity)-num(tracks[b].track,Infinity)||a-b;
    },
    title:tracks=>{
      const title=ranks(tracks,t=>text(t.title)),artist=ranks(tracks,t=>text(t.artist));
      return (a,b)=>title[a]-title[b]||artist[a]-artist[b]||a-b;
    },
    // The index lists tracks in the order the scan met them: new files last.
    added:()=>(a,b)=>a-b,
  };
  const SORT_NAMES=Object.keys(SORTS);
  // Track indices in the order of sort `name` (the default: by artist).
  function sort(tracks,name){
    const order=Array.from(tracks,(_,i)=>i),cmp=(SORTS[name]||SORTS.artist)(tracks);
    return order.sort((a,b)=>cmp(a,b)||0);
  }
  // The rows of a virtual list to render: those in the viewport plus
  // `margin` rows on each side, as [first, end). `top` is where the first
  // one stands, `height` the whole list's.
  function rows({scrollTop,rowHeight,viewport,margin,count}){
    const height=count*rowHeight;
    if(!(rowHeight>0)||count<=0)return {first:0,end:0,top:0,height:Math.max(height,0)};
    const top=Math.min(Math.max(scrollTop,0),Math.max(height-viewport,0));
    const first=Math.max(0,Math.floor(top/rowHeight)-margin);
    const end=Math.min(count,Math.ceil((top+Math.max(viewport,0))/rowHeight)+margin);
    return {first,end,top:first*rowHeight,height};
  }
  // The scroll offset that shows row `i` whole, moving to the nearest edge
  // only when it is not shown already.
  function reveal(i,{scrollTop,rowHeight,viewport}){
    const y=i*rowHeight;
    if(y<scrollTop)return y;
    if(y+rowHeight>scrollTop+viewport)return Math.max(0,y+rowHeight-viewport);
    return scrollTop;
  }
  return {fold,searchKey,prepare,filter,SORT_NAMES,sort,rows,reveal};
})();
